// The loopback callback: which requests count as a sign-in result, the exact
// pages, and the wait on a real listener on 127.0.0.1.
#include "coordinator/loopback.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// A hostile or slow browser: a connection the test writes to at its own pace.
class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() { close(); }

  bool connected() const { return connected_; }
  bool send(std::string_view data) {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }
  // Everything until the listener closes the connection.
  std::string answer() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  // Ends both directions; safe while another thread is blocked on the socket.
  void hang_up() { ::shutdown(fd_, SHUT_RDWR); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool connected_ = false;
};

using namespace std::chrono_literals;
// "Did not hang" bound: the listener should take milliseconds; a listener that
// serves connections one after another needs the hostile clients' whole
// read time-out (30 s each below) before it gets to the browser.
constexpr auto kGenerous = 10s;

// A capture running on its own thread. A test that fails half-way still ends
// it, with one real callback, so a failure never turns into a hang.
struct Capture {
  std::future<core::Result<std::string>> code;
  std::uint16_t port = 0;
  Capture() = default;
  Capture(Capture&&) = default;
  ~Capture() {
    if (code.valid() && code.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      roundtrip(port, "GET /cb?code=cvc_end HTTP/1.1\r\n\r\n");
  }
};

Capture start_capture(std::chrono::seconds read_timeout) {
  auto listener = coordinator::LoopbackListener::bind();
  EXPECT_TRUE(listener.ok()) << listener.error();
  Capture c;
  c.port = listener->port();
  coordinator::CaptureOptions options;
  options.read_timeout = read_timeout;
  c.code = std::async(std::launch::async, [l = std::move(*listener), options]() mutable {
    return coordinator::capture_callback(std::move(l), options);
  });
  return c;
}

TEST(LoopbackCapture, IdleConnectionsDoNotDelayTheBrowsersCallback) {
  Capture capture = start_capture(30s);
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 12; ++i) {
    idle.push_back(std::make_unique<Client>(capture.port));
    ASSERT_TRUE(idle.back()->connected());
  }
  // Each connect has returned, so all twelve wait in the listen queue ahead
  // of the browser: a listener that served them one by one would reach the
  // browser only after their read time-outs, with no need to wait here.
  std::string browser_answer;
  std::thread browser(
      [&] { browser_answer = roundtrip(capture.port, "GET /cb?code=cvc_real HTTP/1.1\r\n\r\n"); });
  const bool in_time = capture.code.wait_for(kGenerous) == std::future_status::ready;
  // Hanging up the idle clients frees a listener that waits on them one by one.
  if (!in_time)
    for (auto& c : idle) c->hang_up();
  browser.join();
  auto code = capture.code.get();
  EXPECT_TRUE(in_time) << "the callback waited behind idle connections";
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, "cvc_real");
  EXPECT_EQ(browser_answer, coordinator::callback_response(true));
  // The idle ones are not left hanging: they get the not-a-result page.
  if (in_time) {
    for (auto& c : idle) EXPECT_EQ(c->answer(), coordinator::callback_response(false));
  }
}

TEST(LoopbackCapture, ReadsARequestSplitAcrossTwoSegments) {
  Capture capture = start_capture(30s);
  Client browser(capture.port);
  ASSERT_TRUE(browser.connected());
  ASSERT_TRUE(browser.send("GET /c"));
  // Nothing tells the test that the listener has read the first part, so it
  // leaves a moment between the two. A slow machine can only let the
  // listener read both at once and the test prove less, never fail it.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(browser.send("b?code=cvc_split HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(browser.answer(), coordinator::callback_response(true));
  ASSERT_EQ(capture.code.wait_for(kGenerous), std::future_status::ready);
  auto code = capture.code.get();
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, "cvc_split");
}

TEST(LoopbackCapture, ATricklingClientIsCutAtItsDeadlineWhileOthersAreServed) {
  Capture capture = start_capture(1s);
  Client trickler(capture.port);
  ASSERT_TRUE(trickler.connected());
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    // A byte every 100 ms, never the end of a head; each byte is "progress".
    const std::string text = "GET /slow?x=" + std::string(400, 'a');
    for (char ch : text) {
      if (stop || !trickler.send(std::string_view(&ch, 1))) return;
      std::this_thread::sleep_for(100ms);
    }
  });
  // The answer comes when the listener closes the connection: at its 1 s
  // deadline, while the trickle would last 40 s if each byte extended it.
  auto cut = std::async(std::launch::async, [&] { return trickler.answer(); });
  const bool in_time = cut.wait_for(kGenerous) == std::future_status::ready;
  if (!in_time) trickler.hang_up();
  stop = true;
  trickle.join();
  EXPECT_TRUE(in_time) << "a trickle must not extend the connection's deadline";
  EXPECT_EQ(cut.get(), coordinator::callback_response(false));
  // The listener goes on waiting for the real callback.
  EXPECT_EQ(capture.code.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(roundtrip(capture.port, "GET /cb?code=cvc_after HTTP/1.1\r\n\r\n"),
            coordinator::callback_response(true));
  auto code = capture.code.get();
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, "cvc_after");
}

TEST(LoopbackCapture, AHeadThatFillsTheBufferIsJudgedAtOnce) {
  Capture capture = start_capture(30s);
  {
    // 8,192 bytes and no end of the head: judged on what fits, without
    // waiting for more or for the deadline.
    Client big(capture.port);
    ASSERT_TRUE(big.connected());
    std::string head = "GET /big HTTP/1.1\r\nX-Pad: ";
    head.resize(8192, 'a');
    ASSERT_TRUE(big.send(head));
    auto answer = std::async(std::launch::async, [&] { return big.answer(); });
    const bool in_time = answer.wait_for(kGenerous) == std::future_status::ready;
    if (!in_time) big.hang_up();
    EXPECT_TRUE(in_time) << "a full buffer waited for the deadline";
    if (in_time) {
      EXPECT_EQ(answer.get(), coordinator::callback_response(false));
    }
  }
  {
    // Far more than the cap: the connection is ended all the same.
    Client flood(capture.port);
    ASSERT_TRUE(flood.connected());
    const std::string lots(256 * 1024, 'b');
    std::thread writer([&] { flood.send("GET /flood HTTP/1.1\r\nX: " + lots); });
    auto ended = std::async(std::launch::async, [&] { return flood.answer(); });
    const bool in_time = ended.wait_for(kGenerous) == std::future_status::ready;
    EXPECT_TRUE(in_time) << "an endless head kept its connection open";
    if (!in_time) flood.hang_up();
    writer.join();
  }
  EXPECT_EQ(roundtrip(capture.port, "GET /cb?code=cvc_fine HTTP/1.1\r\n\r\n"),
            coordinator::callback_response(true));
  auto code = capture.code.get();
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, "cvc_fine");
}

}  // namespace
