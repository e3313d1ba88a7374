/*
 * Holds the state that commands share: connected agents by id, the single coordinator stream task
 * and the pending voice requests, along with each session's connection lock and active task. Each
 * of these has its own mutex. Sessions are handed out as shared pointers, so a holder can go on
 * using one after it was removed or replaced here.
 */
#include "app_state/app_state.hpp"

#include <sodium.h>

#include <utility>
#include <vector>

namespace app_state {

DesktopWorkspace DesktopWorkspace::make(std::string_view base, std::string_view token) {
  DesktopWorkspace w;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  w.base = std::string(base);
  // The workspace gets a digest of the token, which is enough to tell whether two tokens are
  // equal.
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
    // For a new id the slot starts out null, and so does `replaced`.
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
  // Held across `spawn`, so two callers cannot both see the flag clear and start two loops.
  // `spawn` must therefore not call the stream methods of this object, which take the same mutex.
  std::lock_guard lock(coord_stream_m_);
  if (coord_stream_started_.load()) return {};
  auto task = spawn();
  // The flag is still clear on failure, so a later call can try again.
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
  // With the flag cleared, start_coord_stream may spawn a new task.
  coord_stream_started_.store(false);
  // `task` is declared before the guard, so the handle goes after the unlock.
}

bool AppState::holds_coord_stream() const {
  std::lock_guard lock(coord_stream_m_);
  return coord_stream_.has_value();
}

// Refuses a duplicate id, and any id once kMaxPendingVoice are pending. An admitted id keeps its
// place until finish_voice; cancelling alone does not free it.
bool AppState::admit_voice(const std::string& id, core::CancellationToken token) {
  std::lock_guard lock(voice_requests_m_);
  if (voice_requests_.size() >= kMaxPendingVoice || voice_requests_.contains(id)) return false;
  voice_requests_.emplace(id, std::move(token));
  return true;
}

void AppState::finish_voice(const std::string& id) {
  std::lock_guard lock(voice_requests_m_);
  voice_requests_.erase(id);
}

void AppState::cancel_voice(const std::string& id) {
  std::optional<core::CancellationToken> token;
  {
    std::lock_guard lock(voice_requests_m_);
    // Copies the token and leaves the entry in place; an unknown id does nothing.
    if (auto it = voice_requests_.find(id); it != voice_requests_.end()) token = it->second;
  }
  // Cancelling runs the token's callbacks, which may reach this map again.
  if (token) token->cancel();
}

void AppState::cancel_all_voice() {
  std::vector<core::CancellationToken> tokens;
  {
    std::lock_guard lock(voice_requests_m_);
    for (const auto& [id, token] : voice_requests_) tokens.push_back(token);
  }
  // Works on copies after the unlock, for the reason given in cancel_voice. A request admitted
  // after the copy was taken is not cancelled.
  for (const auto& t : tokens) t.cancel();
}

std::size_t AppState::pending_voice_requests() const {
  std::lock_guard lock(voice_requests_m_);
  return voice_requests_.size();
}

ConnectionSlot::Guard ConnectionSlot::lock() {
  // The guard carries the lock along with the connection pointer, so the mutex stays held for as
  // long as the guard lives.
  return Guard(std::unique_lock(m_), &connection_);
}

std::optional<ConnectionSlot::Guard> ConnectionSlot::try_lock() {
  std::unique_lock l(m_, std::try_to_lock);
  if (!l.owns_lock()) return std::nullopt;
  return Guard(std::move(l), &connection_);
}

std::optional<ConnectionSlot::Guard> ConnectionSlot::try_lock_for(std::chrono::milliseconds wait) {
  // Waits at most `wait` for the mutex, then gives up with an empty result.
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
  // A send that ends late must not wipe the task of a newer one, so the field is cleared only
  // while it still holds the caller's own send.
  if (active_task_ && active_task_->same_send(mine)) active_task_.reset();
}

}  // namespace app_state
