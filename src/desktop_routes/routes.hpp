#pragma once
// How the page reaches a desktop: the same-machine route this platform never
// offers, the screen recovery of a workspace Agent (only for a session opened
// in the current workspace), and the user's hosts that allow remote access.
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app_state/app_state.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "dispatch/command.hpp"

namespace desktop_routes {

using core::json::OrderedJson;

inline constexpr std::string_view kNoLocalRoute =
    "same-Mac desktop routing is available only on macOS";
inline constexpr std::chrono::seconds kRecoveryTimeout{20};

// The recovery endpoint of the workspace Agent `name`: "<base>/a/<name>/desktop-recovery",
// only when the session's workspace is the current one.
core::Result<std::string> desktop_recovery_url(
    const std::optional<std::string>& name,
    const std::optional<app_state::DesktopWorkspace>& session_workspace,
    const app_state::DesktopWorkspace& current, std::string_view current_base);

// Checks the screen's state (GET, no body) or, with a body, asks for a
// restart (POST); the endpoint's JSON reply as it came.
core::Result<OrderedJson> desktop_recovery(app_state::AppState& state,
                                           const std::filesystem::path& config_dir,
                                           std::string_view agent_id,
                                           const std::optional<OrderedJson>& body);

// The user's hosts with remote access, as MyHost rows.
core::Result<OrderedJson> list_my_hosts(const std::filesystem::path& config_dir);

std::span<const dispatch::Command> commands();

}  // namespace desktop_routes
