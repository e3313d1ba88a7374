#pragma once
// The commands about a session itself: the liveness probe and disconnecting.
// Sessions are made by the connect commands (agent_connect, workspace_agents)
// and kept in AppState's connection map under the page's exact agent id.
#include <memory>
#include <string_view>

#include "app_state/app_state.hpp"
#include "conversations/agent_options.hpp"
#include "core/result.hpp"

namespace conversations {

// Fetches the card at `agent_id` without credentials; the map is not
// consulted, so this works for any URL, connected or not. Blocking.
core::Status ping_agent(std::string_view agent_id, const AgentOptions& options);

// Removes the session, if any. Nothing running on it is cancelled: a turn in
// progress finishes on the removed session.
void disconnect(app_state::AppState& state, std::string_view agent_id);

// Starts the detached prewarm of a session: it holds the connection for the
// whole (bounded) request, so a send right after connecting waits for it.
// Its result is dropped.
void start_prewarm(std::shared_ptr<app_state::AgentSession> session,
                   std::chrono::milliseconds timeout);

}  // namespace conversations
