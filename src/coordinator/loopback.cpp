#include "coordinator/loopback.hpp"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
  return core::encoding::percent_decode(value, core::encoding::Decoded::utf8_lossy);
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

namespace {

// One accepted browser connection: what it sent so far and when it must have
// finished sending. Each connection has a deadline of its own, so a client
// that connects and stays silent cannot hold up the browser's redirect.
struct Pending {
  int fd = -1;
  std::string head;
  std::chrono::steady_clock::time_point deadline;
};

// The request head is complete at its empty line; a client that never ends
// it is judged by what it sent within the size and time limits.
bool head_complete(std::string_view head) {
  return head.find("\r\n\r\n") != std::string_view::npos ||
         head.find("\n\n") != std::string_view::npos;
}

// Reads what the connection has now. True when nothing more is to be read:
// the head is complete, the size cap is reached, or the client stopped
// sending (end of stream or an error).
bool read_available(Pending& c) {
  char buf[2048];
  while (c.head.size() < kReadBytes) {
    std::size_t room = std::min(sizeof buf, kReadBytes - c.head.size());
    ssize_t n = ::recv(c.fd, buf, room, 0);
    if (n > 0) {
      c.head.append(buf, static_cast<std::size_t>(n));
      if (head_complete(c.head)) return true;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    return true;
  }
  return true;
}

// At most this many connections are read at once; more wait in the backlog
// and are accepted as earlier ones finish, each within its own deadline.
constexpr std::size_t kMaxOpenConnections = 32;

}  // namespace

core::Result<std::string> capture_callback(LoopbackListener listener,
                                           const CaptureOptions& options) {
  using Clock = std::chrono::steady_clock;
  auto now = [&] { return options.now ? options.now() : Clock::now(); };
  auto sleep = [&](std::chrono::milliseconds d) {
    if (options.sleep)
      options.sleep(d);
    else
      std::this_thread::sleep_for(d);
  };
  int flags = ::fcntl(listener.fd(), F_GETFL);
  if (flags >= 0) ::fcntl(listener.fd(), F_SETFL, flags | O_NONBLOCK);
  const auto deadline = now() + options.wait;

  std::vector<Pending> open;
  // Answers one connection from what it sent and closes it.
  auto finish = [](Pending& c) {
    auto code = parse_callback_request(c.head);
    send_all(c.fd, callback_response(code.has_value()));
    ::close(c.fd);
    c.fd = -1;
    return code;
  };
  auto close_all = [&] {
    for (auto& c : open)
      if (c.fd >= 0) {
        send_all(c.fd, callback_response(false));
        ::close(c.fd);
      }
    open.clear();
  };

  while (true) {
    // Take every connection waiting in the backlog.
    while (open.size() < kMaxOpenConnections) {
      int conn = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (conn >= 0) {
        open.push_back(Pending{conn, {}, now() + options.read_timeout});
        continue;
      }
      int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) break;
      // A client that gave up before it was taken ends nothing but itself.
      if (err == ECONNABORTED) continue;
      close_all();
      return core::Err("accept: " + sys_error(err));
    }

    if (open.empty()) {
      // The deadline is checked only while no connection is waiting, so a
      // stream of requests keeps being answered.
      if (now() >= deadline) return core::Err(std::string(kSignInTimedOut));
      sleep(options.poll);
      continue;
    }

    // Wait for data on any open connection (or a new one), at most until
    // the nearest connection deadline and never longer than the poll step.
    const auto t = now();
    auto wake = t + options.poll;
    for (const auto& c : open) wake = std::min(wake, c.deadline);
    const auto wait_ms =
        std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - t, Clock::duration::zero()));
    std::vector<pollfd> fds;
    fds.reserve(open.size() + 1);
    for (const auto& c : open) fds.push_back(pollfd{c.fd, POLLIN, 0});
    // A full table leaves new connections in the backlog until one ends.
    if (open.size() < kMaxOpenConnections) fds.push_back(pollfd{listener.fd(), POLLIN, 0});
    ::poll(fds.data(), fds.size(), static_cast<int>(wait_ms.count()));

    const auto after = now();
    for (std::size_t i = 0; i < open.size(); ++i) {
      Pending& c = open[i];
      bool done = (fds[i].revents != 0 && read_available(c)) || after >= c.deadline;
      if (!done) continue;
      if (auto code = finish(c)) {
        close_all();
        listener.close();
        return *code;
      }
    }
    std::erase_if(open, [](const Pending& c) { return c.fd < 0; });
  }
}

}  // namespace coordinator
