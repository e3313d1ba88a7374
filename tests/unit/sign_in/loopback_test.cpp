// The loopback callback: which requests count as a sign-in result, the exact
// pages, and the wait on a real listener on 127.0.0.1.
#include "coordinator/loopback.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>

namespace {

using coordinator::parse_callback_request;

struct ParseCase {
  const char* name;
  std::string request;
  std::optional<std::string> code;
};

std::string code_of(std::size_t bytes) {
  return "cvc_" + std::string(bytes - 4, 'a');
}

TEST(LoopbackParser, AcceptsOnlySignInResults) {
  const ParseCase cases[] = {
      {"state before code, with version",
       "GET /cb?state=x&code=cvc_abc HTTP/1.1\r\nHost: a\r\n\r\n", "cvc_abc"},
      {"no HTTP version", "GET /cb?code=cvc_abc", "cvc_abc"},
      {"only the first code part counts", "GET /cb?code=bad&code=cvc_abc HTTP/1.1\r\n",
       std::nullopt},
      {"first of two good codes", "GET /cb?code=cvc_one&code=cvc_two HTTP/1.1\r\n", "cvc_one"},
      {"percent-encoded underscore", "GET /cb?code=cvc%5Fabc HTTP/1.1\r\n", "cvc_abc"},
      {"percent without hex kept", "GET /cb?code=cvc_a%zzb HTTP/1.1\r\n", "cvc_a%zzb"},
      {"plus kept", "GET /cb?code=cvc_a+b HTTP/1.1\r\n", "cvc_a+b"},
      {"512 bytes", "GET /cb?code=" + code_of(512) + " HTTP/1.1\r\n", code_of(512)},
      {"513 bytes", "GET /cb?code=" + code_of(513) + " HTTP/1.1\r\n", std::nullopt},
      {"prefix alone is 4 bytes", "GET /cb?code=cvc_ HTTP/1.1\r\n", "cvc_"},
      {"wrong prefix", "GET /cb?code=abc_123 HTTP/1.1\r\n", std::nullopt},
      {"POST", "POST /cb?code=cvc_abc HTTP/1.1\r\n", std::nullopt},
      {"lower-case method", "get /cb?code=cvc_abc HTTP/1.1\r\n", std::nullopt},
      {"trailing slash", "GET /cb/?code=cvc_abc HTTP/1.1\r\n", std::nullopt},
      {"other path", "GET /callback?code=cvc_abc HTTP/1.1\r\n", std::nullopt},
      {"no query", "GET /cb HTTP/1.1\r\n", std::nullopt},
      {"no code part", "GET /cb?state=x HTTP/1.1\r\n", std::nullopt},
      {"code name only", "GET /cb?code HTTP/1.1\r\n", std::nullopt},
      {"code on a later line", "GET /cb?state=x HTTP/1.1\r\nX: /cb?code=cvc_abc\r\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_callback_request(c.request), c.code) << c.name;
}

TEST(LoopbackParser, InvalidUtf8IsReplacedNotRejected) {
  EXPECT_EQ(parse_callback_request("GET /cb?code=cvc_%FFx HTTP/1.1\r\n"),
            std::optional<std::string>("cvc_\xEF\xBF\xBDx"));
}

TEST(LoopbackPages, ExactBodiesAndHead) {
  EXPECT_EQ(coordinator::success_page().size(), 191u);
  EXPECT_EQ(coordinator::not_a_result_page().size(), 200u);
  const std::string ok = coordinator::callback_response(true);
  EXPECT_EQ(ok.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                     "Content-Length: 191\r\nConnection: close\r\n\r\n<!doctype html>",
                     0),
            0u);
  EXPECT_NE(ok.find("<h2>Signed in \xE2\x9C\x93</h2>"), std::string::npos);
  const std::string missing = coordinator::callback_response(false);
  EXPECT_EQ(missing.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
  EXPECT_NE(missing.find("Content-Length: 200\r\n"), std::string::npos);
}

// One request over a real TCP connection; the full answer.
std::string roundtrip(std::uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "connect failed";
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

TEST(LoopbackCapture, AnswersNonResultsAndKeepsWaitingForTheCode) {
  auto listener = coordinator::LoopbackListener::bind();
  ASSERT_TRUE(listener.ok()) << listener.error();
  const std::uint16_t port = listener->port();
  ASSERT_NE(port, 0);
  std::vector<std::string> answers;
  std::thread browser([&] {
    answers.push_back(roundtrip(port, "POST /cb?code=cvc_abc HTTP/1.1\r\n\r\n"));
    answers.push_back(roundtrip(port, "GET /cb/?code=cvc_abc HTTP/1.1\r\n\r\n"));
    answers.push_back(roundtrip(port, "GET /cb?code=" + code_of(513) + " HTTP/1.1\r\n\r\n"));
    answers.push_back(roundtrip(port, "GET /cb?state=1&code=cvc_good HTTP/1.1\r\n\r\n"));
  });
  auto code = coordinator::capture_callback(std::move(*listener));
  browser.join();
  // The listener is gone once the code arrived.
  answers.push_back(roundtrip(port, "GET /cb?code=cvc_late HTTP/1.1\r\n\r\n"));
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, "cvc_good");
  ASSERT_EQ(answers.size(), 5u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(answers[i], coordinator::callback_response(false)) << i;
  EXPECT_EQ(answers[3], coordinator::callback_response(true));
  EXPECT_EQ(answers[4], "connect failed");
}

TEST(LoopbackCapture, GivesUpAfterThreeHundredSecondsOfSilence) {
  auto listener = coordinator::LoopbackListener::bind();
  ASSERT_TRUE(listener.ok()) << listener.error();
  auto t = std::chrono::steady_clock::time_point{};
  std::chrono::milliseconds slept{0};
  coordinator::CaptureOptions options;
  options.now = [&] { return t; };
  options.sleep = [&](std::chrono::milliseconds d) {
    slept += d;
    t += d;
  };
  auto code = coordinator::capture_callback(std::move(*listener), options);
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.error(), "sign-in timed out (no callback within 5 min)");
  EXPECT_GE(slept, std::chrono::seconds(300));
  EXPECT_LT(slept, std::chrono::seconds(300) + std::chrono::milliseconds(150));
}

}  // namespace
