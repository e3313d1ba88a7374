/*
 * Probes an agent by fetching its card, removes sessions from the application's map, and warms up
 * new connections in a background task.
 */
#include "conversations/agent_sessions.hpp"

#include "runtime/runtime.hpp"

namespace conversations {

core::Status ping_agent(std::string_view agent_id, const AgentOptions& options) {
  auto card = a2a::fetch_agent_card_with_bearer(agent_id, std::nullopt, options.card);
  if (!card) return core::Err(std::move(card).error());
  return {};
}

void disconnect(app_state::AppState& state, std::string_view agent_id) {
  state.remove(agent_id);
}

void start_prewarm(std::shared_ptr<app_state::AgentSession> session,
                   std::chrono::milliseconds timeout) {
  // The task owns a share of the session, so a disconnect during the prewarm does not destroy the
  // connection it is using.
  runtime::Runtime::global().spawn(
      [session = std::move(session), timeout](const core::CancellationToken&) {
        auto connection = session->connection.lock();
        (void)connection->prewarm(timeout);
      });
}

}  // namespace conversations
