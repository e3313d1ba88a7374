#pragma once
// The process-wide state every command shares (among it the connected agents
// by id), and the identity of a workspace.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "a2a/client.hpp"
#include "a2a/turn.hpp"
#include "core/cancel.hpp"
#include "core/result.hpp"
#include "runtime/runtime.hpp"

namespace app_state {

// The identity of one workspace: the coordinator base without trailing "/"
// and the SHA-256 digest of the global session token (the token itself is
// never kept).
struct DesktopWorkspace {
  std::string base;
  std::array<std::uint8_t, 32> token_digest{};

  static DesktopWorkspace make(std::string_view base, std::string_view token);
  bool operator==(const DesktopWorkspace&) const = default;
};

// What a running streamed send leaves for those who must reach the agent
// without the connection lock, which that send holds for its whole turn.
struct ActiveTask {
  std::shared_ptr<const net::HttpClient> client;
  std::string url;  // the endpoint JSON-RPC bodies go to
  std::optional<std::string> bearer;
  std::optional<std::string> context_id;
  a2a::StreamControl control;

  // Two values belong to the same send exactly when they share the task-id cell.
  bool same_send(const ActiveTask& other) const { return control.same_as(other.control); }
};

// An agent's connection with one holder at a time. A holder may keep it
// across network waits (a streamed turn holds it for the whole turn), so the
// others queue; whoever must act during a turn tries it or works without it.
class ConnectionSlot {
 public:
  class Guard {
   public:
    a2a::Connection& operator*() const { return *connection_; }
    a2a::Connection* operator->() const { return connection_; }

   private:
    friend class ConnectionSlot;
    Guard(std::unique_lock<std::timed_mutex> lock, a2a::Connection* c)
        : lock_(std::move(lock)), connection_(c) {}
    std::unique_lock<std::timed_mutex> lock_;
    a2a::Connection* connection_;
  };

  explicit ConnectionSlot(a2a::Connection connection) : connection_(std::move(connection)) {}

  Guard lock();
  std::optional<Guard> try_lock();
  std::optional<Guard> try_lock_for(std::chrono::milliseconds wait);

 private:
  std::timed_mutex m_;
  a2a::Connection connection_;
};

// One connected agent, shared by the connection map and every operation that
// is using it; an operation that found it finishes on it even after it was
// removed or replaced. `agent_name` is present exactly for the user's own
// workspace agents.
struct AgentSession {
  AgentSession(a2a::Connection connection, std::optional<std::string> name,
               std::optional<DesktopWorkspace> workspace_identity)
      : connection(std::move(connection)),
        agent_name(std::move(name)),
        workspace(std::move(workspace_identity)) {}

  ConnectionSlot connection;
  const std::optional<std::string> agent_name;
  const std::optional<DesktopWorkspace> workspace;

  // The running streamed send's record; the lock is held only to copy,
  // replace or clear it, never across a wait. Taken inside the connection
  // lock, never the other way round.
  std::optional<ActiveTask> active_task() const;
  void set_active_task(ActiveTask task);
  // Clears the slot only while it still holds `mine` (the same send).
  void clear_active_task(const ActiveTask& mine);

 private:
  mutable std::mutex active_task_m_;
  std::optional<ActiveTask> active_task_;
};

// The three locked fields stay private: every change goes through the
// members below, so no caller can hold one lock while reaching for another.
class AppState {
 public:
  // The session of `agent_id`, or "Not connected to {agent_id}.".
  core::Result<std::shared_ptr<AgentSession>> get(std::string_view agent_id);
  // Stores a new session under the exact id, replacing any earlier one. The
  // replaced session is not told: whatever still holds it finishes on it.
  std::shared_ptr<AgentSession> register_session(std::string agent_id, a2a::Connection connection,
                                                 std::optional<std::string> agent_name,
                                                 std::optional<DesktopWorkspace> workspace);
  // Removes the entry, if any; nothing running on it is cancelled.
  void remove(std::string_view agent_id);
  std::size_t session_count() const;

  // The coordinator event stream: at most one loop. `spawn` runs under the
  // slot's lock and only when no loop is started, so racing starts and stops
  // leave one loop at most.
  core::Status start_coord_stream(const std::function<core::Result<runtime::TaskHandle>()>& spawn);
  // Aborts the loop, if any, and marks the slot free.
  void stop_coord_stream();
  bool coord_stream_started() const { return coord_stream_started_.load(); }
  bool holds_coord_stream() const;

  // The pending voice requests, by the id text exactly as the page sent it.
  // At most `kMaxPendingVoice` at once: `admit_voice` refuses a ninth, and an
  // id already pending, and otherwise registers the token.
  static constexpr std::size_t kMaxPendingVoice = 8;
  bool admit_voice(const std::string& id, core::CancellationToken token);
  // Removes the entry (the request ended, whatever its outcome).
  void finish_voice(const std::string& id);
  // Cancels the token registered under `id`; an unknown id changes nothing.
  void cancel_voice(const std::string& id);
  // Cancels every pending request (sign-out); the entries go as each ends.
  void cancel_all_voice();
  std::size_t pending_voice_requests() const;

 private:
  mutable std::mutex coord_stream_m_;
  std::optional<runtime::TaskHandle> coord_stream_;
  std::atomic<bool> coord_stream_started_{false};

  mutable std::mutex connections_m_;
  std::map<std::string, std::shared_ptr<AgentSession>> connections_;

  mutable std::mutex voice_requests_m_;
  std::map<std::string, core::CancellationToken> voice_requests_;
};

}  // namespace app_state
