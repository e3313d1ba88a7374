#include "app_state/app_state.hpp"

#include <sodium.h>

#include <utility>

#include "paths/paths.hpp"
#include "shell/app.hpp"

namespace app_state {

DesktopWorkspace DesktopWorkspace::make(std::string_view base, std::string_view token) {
  DesktopWorkspace w;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  w.base = std::string(base);
  crypto_hash_sha256(w.token_digest.data(), reinterpret_cast<const unsigned char*>(token.data()),
                     token.size());
  return w;
}

core::Result<std::shared_ptr<AgentSession>> AppState::get(std::string_view agent_id) {
  std::lock_guard lock(connections_m_);
  auto it = connections_.find(std::string(agent_id));
  if (it == connections_.end()) return core::Err("Not connected to " + std::string(agent_id) + ".");
  return it->second;
}

std::shared_ptr<AgentSession> AppState::register_session(
    std::string agent_id, a2a::Connection connection, std::optional<std::string> agent_name,
    std::optional<DesktopWorkspace> workspace) {
  auto session = std::make_shared<AgentSession>(std::move(connection), std::move(agent_name),
                                                std::move(workspace));
  std::shared_ptr<AgentSession> replaced;
  {
    std::lock_guard lock(connections_m_);
    auto& slot = connections_[std::move(agent_id)];
    replaced = std::exchange(slot, session);
  }
  // A replaced session that nobody else holds is freed here, outside the lock.
  return session;
}

void AppState::remove(std::string_view agent_id) {
  std::shared_ptr<AgentSession> removed;
  std::lock_guard lock(connections_m_);
  auto it = connections_.find(std::string(agent_id));
  if (it == connections_.end()) return;
  removed = std::move(it->second);
  connections_.erase(it);
  // `removed` is declared before the guard, so it goes after the unlock.
}

std::size_t AppState::session_count() const {
  std::lock_guard lock(connections_m_);
  return connections_.size();
}

core::Status AppState::start_coord_stream(
    const std::function<core::Result<runtime::TaskHandle>()>& spawn) {
  std::lock_guard lock(coord_stream_m_);
  if (coord_stream_started_.load()) return {};
  auto task = spawn();
  if (!task) return core::Err(std::move(task).error());
  // A handle left without its flag cannot be, but would be a loop nobody
  // could stop: end it rather than keep two.
  if (coord_stream_) coord_stream_->abort();
  coord_stream_ = std::move(*task);
  coord_stream_started_.store(true);
  return {};
}

void AppState::stop_coord_stream() {
  std::optional<runtime::TaskHandle> task;
  std::lock_guard lock(coord_stream_m_);
  task.swap(coord_stream_);
  if (task) task->abort();
  coord_stream_started_.store(false);
  // `task` is declared before the guard, so the handle goes after the unlock.
}

bool AppState::holds_coord_stream() const {
  std::lock_guard lock(coord_stream_m_);
  return coord_stream_.has_value();
}

std::size_t AppState::pending_voice_requests() const {
  std::lock_guard lock(voice_requests_m_);
  return voice_requests_.size();
}

ConnectionSlot::Guard ConnectionSlot::lock() {
  return Guard(std::unique_lock(m_), &connection_);
}

std::optional<ConnectionSlot::Guard> ConnectionSlot::try_lock() {
  std::unique_lock l(m_, std::try_to_lock);
  if (!l.owns_lock()) return std::nullopt;
  return Guard(std::move(l), &connection_);
}

std::optional<ConnectionSlot::Guard> ConnectionSlot::try_lock_for(std::chrono::milliseconds wait) {
  std::unique_lock l(m_, wait);
  if (!l.owns_lock()) return std::nullopt;
  return Guard(std::move(l), &connection_);
}

std::optional<ActiveTask> AgentSession::active_task() const {
  std::lock_guard lock(active_task_m_);
  return active_task_;
}

void AgentSession::set_active_task(ActiveTask task) {
  std::lock_guard lock(active_task_m_);
  active_task_ = std::move(task);
}

void AgentSession::clear_active_task(const ActiveTask& mine) {
  std::lock_guard lock(active_task_m_);
  if (active_task_ && active_task_->same_send(mine)) active_task_.reset();
}

namespace {

// Decodes one UTF-8 code point at `i`; malformed bytes count as a non-space.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// The Unicode White_Space property.
bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::optional<std::string> non_empty(std::optional<std::string> value) {
  if (!value) return std::nullopt;
  std::string_view s = *value;
  for (std::size_t i = 0; i < s.size();)
    if (!is_white_space(next_code_point(s, i))) return value;
  return std::nullopt;
}

core::Result<std::filesystem::path> config_dir(const shell::App& app) {
  return paths::config_dir(app.config().app_id);
}

}  // namespace app_state
