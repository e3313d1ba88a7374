#pragma once
// Connecting one of the user's own workspace agents with the signed-in
// workspace session: the URL and name the page gives must belong to an agent
// of the roster the coordinator lists for this session (a roster verified
// less than 60 s ago with the same tenant base and bearer answers without a
// request); the card is read and the connection authenticated with the
// tenant bearer, and the endpoint is always the roster's URL.
#include <filesystem>
#include <optional>
#include <string_view>

#include "a2a/card.hpp"
#include "app_state/app_state.hpp"
#include "conversations/agent_options.hpp"
#include "coordinator/sessions.hpp"
#include "core/result.hpp"
#include "store/my_agent.hpp"

namespace conversations {

inline constexpr std::string_view kInvalidFleetName = "invalid fleet Agent name";
inline constexpr std::string_view kNotAWorkspaceAgent =
    "This saved connection does not match a workspace Agent. Open the Agent from your "
    "workspace list.";
inline constexpr std::size_t kMaxFleetNameBytes = 128;

// The agent from the remembered roster; none when the copy does not apply
// (another base or bearer, 60 s old) or does not list this agent.
core::Result<std::optional<store::MyAgent>> verify_workspace_agent_fast(
    const coordinator::TenantSession& tenant, std::string_view url, std::string_view name);
// Lists the roster, remembers it (also when the agent is not in it), matches.
core::Result<store::MyAgent> verify_workspace_agent(const coordinator::TenantSession& tenant,
                                                    std::string_view url, std::string_view name);

// Blocking; run as a task. A rejection leaves the connection map as it was.
// On success a warm-up with reason "connect" is started and not awaited.
core::Result<a2a::AgentCardInfo> connect_my_agent(app_state::AppState& state,
                                                  const std::filesystem::path& config_dir,
                                                  std::string_view url, std::string_view agent_name,
                                                  const AgentOptions& options);

}  // namespace conversations
