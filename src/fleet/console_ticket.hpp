#pragma once
// Tickets that admit the page's terminal to a workspace agent's console. The
// coordinator mints one per call for the agent's coordinator name with the
// user's global session; the answer reaches the page only once
// coordinator::validate_console_ticket accepted it.
#include <filesystem>
#include <string_view>

#include "app_state/app_state.hpp"
#include "coordinator/warm.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace fleet {

inline constexpr std::string_view kTerminalNeedsWorkspaceAgent =
    "terminal requires a coordinator-managed Agent";

// base without trailing "/", then the segments "a", `agent_name` and
// "console-ticket", each escaped as one.
core::Result<std::string> console_ticket_url(std::string_view base, std::string_view agent_name);

// POST <base>/a/<agent_name>/console-ticket with the global session, then
// the checks; `now` is whole seconds since the epoch.
core::Result<coordinator::ConsoleTicketInfo> mint_console_ticket(std::string_view base,
                                                                 std::string_view token,
                                                                 std::string_view agent_name,
                                                                 std::uint64_t now);

core::Result<coordinator::ConsoleTicketInfo> console_info(app_state::AppState& state,
                                                          const std::filesystem::path& config_dir,
                                                          std::string_view agent_id);

// {"protocol","websocket_url","ticket","expires_at"} in this order.
core::json::OrderedJson to_json(const coordinator::ConsoleTicketInfo& info);

}  // namespace fleet
