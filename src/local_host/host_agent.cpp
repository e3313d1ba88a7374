#include "local_host/host_agent.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/encoding.hpp"
#include "core/json_reader.hpp"
#include "core/text.hpp"
#include "dispatch/params.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"

namespace local_host {

static_assert(kRequest.size() == 64);

std::optional<std::string> agent_from_reply(std::string_view reply) {
  if (!core::encoding::valid_utf8(reply)) return std::nullopt;
  const auto split = reply.find("\r\n\r\n");
  if (split == std::string_view::npos) return std::nullopt;
  std::string_view head = reply.substr(0, split);
  std::string_view line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find(" 200 ") == std::string_view::npos) return std::nullopt;
  auto body = core::json::parse(reply.substr(split + 4));
  if (!body || !body->is_object()) return std::nullopt;
  const auto* name = body->find("agent_name");
  if (!name || name->kind != core::json::Node::Kind::String) return std::nullopt;
  const auto* installed = body->find("installed");
  if (!installed || installed->kind != core::json::Node::Kind::Bool || !installed->boolean)
    return std::nullopt;
  auto trimmed = core::text::trim_white_space(name->text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool trusted_daemon(uid_t owner, uid_t user) {
  return owner == 0 || owner == user;
}

namespace {

using Clock = std::chrono::steady_clock;

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits until the socket is ready for `events` or the deadline passes; a
// hang-up or error counts as ready, for the next call to report it.
bool ready_by(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

}  // namespace

std::optional<std::string> local_host_agent_name(std::string_view socket_path) {
  return local_host_agent_name(socket_path, Clock::now() + kExchangeLimit);
}

std::optional<std::string> local_host_agent_name(std::string_view socket_path,
                                                 Clock::time_point deadline) {
  // A job that only ran once its caller's time was up asks nothing.
  if (Clock::now() >= deadline) return std::nullopt;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, socket_path.data(), socket_path.size());
  // Non-blocking throughout, so every wait is bounded by the one deadline.
  Socket s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (s.fd < 0) return std::nullopt;
  // A Unix socket connects at once or not at all (a full backlog is a
  // daemon too busy to ask).
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return std::nullopt;
  ucred owner{};
  socklen_t owner_size = sizeof owner;
  if (::getsockopt(s.fd, SOL_SOCKET, SO_PEERCRED, &owner, &owner_size) != 0 ||
      owner_size != sizeof owner || !trusted_daemon(owner.uid, ::getuid()))
    return std::nullopt;
  for (std::size_t sent = 0; sent < kRequest.size();) {
    ssize_t n = ::send(s.fd, kRequest.data() + sent, kRequest.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!ready_by(s.fd, POLLOUT, deadline)) return std::nullopt;
      continue;
    }
    if (n <= 0) return std::nullopt;
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buf[4096];
  while (reply.size() < kMaxReply) {
    ssize_t n = ::recv(s.fd, buf, std::min(sizeof buf, kMaxReply - reply.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!ready_by(s.fd, POLLIN, deadline)) return std::nullopt;  // out of time
      continue;
    }
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  return agent_from_reply(reply);
}

namespace {

using dispatch::Call;
using dispatch::Outcome;

// How long past the deadline the command waits for the job to hand its
// answer over; a job that has not run by then counts as no answer.
constexpr std::chrono::milliseconds kAnswerGrace{250};

// The answer of one blocking job; a job dropped before it ran leaves none.
struct Answer {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::optional<std::string> name;
};

// Marks the answer done however the job ends, also when it never runs.
struct Finish {
  std::shared_ptr<Answer> answer;
  std::optional<std::string> name;
  ~Finish() {
    if (!answer) return;
    std::lock_guard lock(answer->m);
    answer->name = std::move(name);
    answer->done = true;
    answer->cv.notify_all();
  }
};

Outcome local_host_agent(Call&) {
  // The exchange's deadline runs from the call, so time spent waiting for a
  // blocking thread counts against it and the caller's wait ends soon after.
  const auto deadline = Clock::now() + kExchangeLimit;
  auto answer = std::make_shared<Answer>();
  auto finish = std::make_shared<Finish>();
  finish->answer = answer;
  runtime::Runtime::global().spawn_blocking(
      [finish = std::move(finish), deadline](const core::CancellationToken&) mutable {
        finish->name = local_host_agent_name(kDaemonSocket, deadline);
        finish.reset();
      });
  std::unique_lock lock(answer->m);
  answer->cv.wait_until(lock, deadline + kAnswerGrace, [&] { return answer->done; });
  return answer->name ? nlohmann::json(*answer->name) : nlohmann::json(nullptr);
}

}  // namespace

std::span<const dispatch::Command> commands() {
  using namespace dispatch;
  static constexpr auto kTable = table(std::array{
      async("local_host_agent", entry<local_host_agent>),
  });
  return kTable;
}

}  // namespace local_host
