#include "local_host/host_agent.hpp"

#include <sys/socket.h>
#include <sys/time.h>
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

namespace {

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<std::string> local_host_agent_name(std::string_view socket_path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, socket_path.data(), socket_path.size());
  Socket s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (s.fd < 0) return std::nullopt;
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return std::nullopt;
  timeval tv{static_cast<time_t>(kIoTimeout.count()), 0};
  if (::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
      ::setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
    return std::nullopt;
  for (std::size_t sent = 0; sent < kRequest.size();) {
    ssize_t n = ::send(s.fd, kRequest.data() + sent, kRequest.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buf[4096];
  while (reply.size() < kMaxReply) {
    ssize_t n = ::recv(s.fd, buf, std::min(sizeof buf, kMaxReply - reply.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;  // a time-out among them
    if (n == 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  return agent_from_reply(reply);
}

namespace {

using dispatch::Call;
using dispatch::Outcome;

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
  auto answer = std::make_shared<Answer>();
  auto finish = std::make_shared<Finish>();
  finish->answer = answer;
  runtime::Runtime::global().spawn_blocking(
      [finish = std::move(finish)](const core::CancellationToken&) mutable {
        finish->name = local_host_agent_name();
        finish.reset();
      });
  std::unique_lock lock(answer->m);
  answer->cv.wait(lock, [&] { return answer->done; });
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
