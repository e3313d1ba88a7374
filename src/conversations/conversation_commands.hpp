#pragma once
// The IPC entries of the conversation commands: each reads the application's
// state and directories and hands over to its module (agent_sessions,
// agent_connect, saved_agents, workspace_agents, chat_context; the picker
// goes through the dialog family and AttachmentGrants).
#include <optional>
#include <span>
#include <string>

#include "a2a/auth.hpp"
#include "dispatch/call.hpp"
#include "dispatch/command.hpp"
#include "dispatch/params.hpp"

namespace conversations::commands {

using dispatch::Call;
using dispatch::Outcome;

// `creds`: {bearerToken, clientId, clientSecret}, or the three in an array.
core::Result<a2a::Credentials> read_creds(const core::json::Node& node);
using creds_arg = dispatch::arg<"creds", read_creds>;

Outcome ping_agent(Call& call, std::string agent_id);
Outcome disconnect(Call& call, std::string agent_id);
Outcome connect(Call& call, std::string url, a2a::Credentials creds, bool remember);
Outcome preview_agent(Call& call, std::string url);
Outcome list_saved_agents(Call& call);
Outcome load_saved_credentials(Call& call, std::string url);
Outcome forget_agent(Call& call, std::string url);
Outcome connect_my_agent(Call& call, std::string url, std::string agent_name);
Outcome set_context(Call& call, std::string agent_id, std::optional<std::string> context_id,
                    std::optional<std::string> reason);
Outcome pick_attachments(Call& call);

// The table of the commands above, joined into the program's commands.
std::span<const dispatch::Command> conversation_commands();

}  // namespace conversations::commands
