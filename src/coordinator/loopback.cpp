#include "coordinator/loopback.hpp"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "core/encoding.hpp"

namespace coordinator {
namespace {

constexpr std::string_view kPageHead =
    "<!doctype html><meta charset=utf-8><body "
    "style=\"font-family:-apple-system,sans-serif;padding:3rem;text-align:center\">";
constexpr std::size_t kReadBytes = 8192;

std::string sys_error(int err) {
  return std::strerror(err);
}

std::vector<std::string_view> split_whitespace(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (i < line.size()) {
    while (i < line.size() && space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !space(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool acceptable_loopback_code(std::string_view code) {
  return code.size() >= kMinCodeBytes && code.size() <= kMaxLoopbackCodeBytes &&
         code.substr(0, kAuthCodePrefix.size()) == kAuthCodePrefix;
}

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the browser went away; nothing to tell it
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string_view success_page() {
  static const std::string page =
      std::string(kPageHead) +
      "<h2>Signed in \xE2\x9C\x93</h2><p>You can close this tab and return to the app.</p>";
  return page;
}

std::string_view not_a_result_page() {
  static const std::string page =
      std::string(kPageHead) +
      "<h2>Not a sign-in result</h2><p>Finish signing in from the page the app opened.</p>";
  return page;
}

std::string decode_query_value(std::string_view value) {
  return core::encoding::percent_decode_lossy(value);
}

std::optional<std::string> parse_callback_request(std::string_view request) {
  std::string text = core::encoding::utf8_lossy(request);
  std::string_view line = text;
  if (auto lf = line.find('\n'); lf != std::string_view::npos) line = line.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto words = split_whitespace(line);
  if (words.size() < 2 || words[0] != "GET") return std::nullopt;
  std::string_view target = words[1];
  auto q = target.find('?');
  if (q == std::string_view::npos || target.substr(0, q) != kCallbackPath) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  while (true) {
    auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    if (part.substr(0, 5) == "code=") {
      std::string code = decode_query_value(part.substr(5));
      if (!acceptable_loopback_code(code)) return std::nullopt;
      return code;
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::string callback_response(bool sign_in_result) {
  std::string_view status = sign_in_result ? "200 OK" : "404 Not Found";
  std::string_view body = sign_in_result ? success_page() : not_a_result_page();
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

core::Result<LoopbackListener> LoopbackListener::bind() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return core::Err("bind loopback: " + sys_error(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    int err = errno;
    ::close(fd);
    return core::Err("bind loopback: " + sys_error(err));
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    int err = errno;
    ::close(fd);
    return core::Err(sys_error(err));
  }
  return LoopbackListener(fd, ntohs(addr.sin_port));
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(other.fd_), port_(other.port_) {
  other.fd_ = -1;
}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    port_ = other.port_;
    other.fd_ = -1;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() {
  close();
}

void LoopbackListener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

core::Result<std::string> capture_callback(LoopbackListener listener,
                                           const CaptureOptions& options) {
  auto now = [&] { return options.now ? options.now() : std::chrono::steady_clock::now(); };
  auto sleep = [&](std::chrono::milliseconds d) {
    if (options.sleep)
      options.sleep(d);
    else
      std::this_thread::sleep_for(d);
  };
  int flags = ::fcntl(listener.fd(), F_GETFL);
  if (flags >= 0) ::fcntl(listener.fd(), F_SETFL, flags | O_NONBLOCK);
  const auto deadline = now() + options.wait;
  while (true) {
    int conn = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) {
        if (now() >= deadline) return core::Err(std::string(kSignInTimedOut));
        sleep(options.poll);
        continue;
      }
      return core::Err("accept: " + sys_error(err));
    }
    // The accepted socket does not inherit O_NONBLOCK on Linux; set it
    // explicitly anyway so the read below blocks with its time-out.
    int cflags = ::fcntl(conn, F_GETFL);
    if (cflags >= 0) ::fcntl(conn, F_SETFL, cflags & ~O_NONBLOCK);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(options.read_timeout.count());
    ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string buffer(kReadBytes, '\0');
    ssize_t n = ::recv(conn, buffer.data(), buffer.size(), 0);
    buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    auto code = parse_callback_request(buffer);
    send_all(conn, callback_response(code.has_value()));
    ::close(conn);
    if (code) {
      listener.close();
      return *code;
    }
  }
}

}  // namespace coordinator
