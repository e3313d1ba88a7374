#pragma once
// Connecting to any agent directly at its URL: read its card, match the
// page's credentials to what the card asks for, build the connection and
// register the session; optionally remember the agent (credentials in the
// vault, the entry in agents.json). And the card preview, which stores nothing.
#include <filesystem>
#include <string_view>

#include "a2a/auth.hpp"
#include "a2a/card.hpp"
#include "app_state/app_state.hpp"
#include "conversations/agent_options.hpp"
#include "core/result.hpp"

namespace conversations {

inline constexpr std::string_view kEnterFullAddress =
    "Enter the Agent's full http:// or https:// address.";

// An http or https URL with a host: the only vault keys agent commands touch.
bool is_agent_credential_key(std::string_view text);

// Blocking; run as a task. The session is registered only when every step,
// remembering included, has succeeded, so a rejected connect leaves the map
// as it was. `config_dir` is needed only to remember.
core::Result<a2a::AgentCardInfo> connect(app_state::AppState& state, std::string_view url,
                                         const a2a::Credentials& creds, bool remember,
                                         const core::Result<std::filesystem::path>& config_dir,
                                         const AgentOptions& options);

core::Result<a2a::AgentCardInfo> preview_agent(std::string_view url, const AgentOptions& options);

}  // namespace conversations
