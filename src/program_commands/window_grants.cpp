#include "program_commands/window_grants.hpp"

#include <algorithm>
#include <array>

#include "agent_ghost/drag.hpp"
#include "builtins/builtins.hpp"
#include "desktop_window/style.hpp"
#include "permissions/authority.hpp"

namespace program_commands {
namespace {

// Each list starts with what every window's page calls as it starts,
// whatever its role: the platform read, its background colour remembered,
// a failure reported.

// The ghost only learns which Agent it shows; its moves come as events.
constexpr std::array<std::string_view, 4> kGhost = {
    "platform_capabilities",
    "remember_window_background",
    "report_ui_signal",
    "agent_ghost_agent",
};

// The desktop viewer: its room tokens and fallbacks, the native peer
// connections it joins through, the files dropped on and dragged from the
// desktop, and the workspace tools shown beside it.
constexpr std::array<std::string_view, 57> kDesktop = {
    "platform_capabilities",
    "remember_window_background",
    "report_ui_signal",
    "agent_connected",
    "agent_files",
    "app_token",
    "cancel_scheduled_task",
    "chat_live_turns",
    "connect",
    "console_info",
    "create_mission",
    "create_scheduled_task",
    "decide_mission_goal_proposal",
    "delete_app",
    "desktop_files_log",
    "desktop_recovery",
    "desktop_window_style",
    "disconnect",
    "download_file",
    "file_drop_manifest",
    "file_drop_read",
    "get_agency_charter",
    "get_agent_app_package",
    "list_agent_app_packages",
    "list_apps",
    "list_jobs",
    "list_mission_goal_proposals",
    "livekit_diagnostics",
    "livekit_fallback",
    "livekit_host_diagnostics",
    "livekit_host_fallback",
    "livekit_host_token",
    "livekit_token",
    "local_desktop_route",
    "pause_job",
    "peer_add_candidate",
    "peer_add_transceiver",
    "peer_channel_send",
    "peer_close",
    "peer_close_channel",
    "peer_create_answer",
    "peer_create_channel",
    "peer_create_offer",
    "peer_open",
    "peer_request_keyframe",
    "peer_set_description",
    "peer_stats",
    "remote_dir_create",
    "remote_file_write",
    "review_agent_app_package",
    "scheduled_tasks",
    "set_agency_charter",
    "set_mission_state",
    "start_file_drag",
    "stop_job",
    "submit_report",
    "update_scheduled_task",
};

}  // namespace

WindowKind window_kind(std::string_view label) {
  if (label == "main") return WindowKind::main;
  if (label == agent_ghost::kGhostLabel) return WindowKind::ghost;
  if (desktop_window::is_desktop_window(label)) return WindowKind::desktop;
  return WindowKind::other;
}

std::span<const std::string_view> granted_commands(WindowKind kind) {
  switch (kind) {
    case WindowKind::desktop:
      return kDesktop;
    case WindowKind::ghost:
      return kGhost;
    case WindowKind::main:
    case WindowKind::other:
      break;
  }
  return {};
}

core::Status window_may_call(std::string_view command, std::string_view window_label) {
  if (command.starts_with(builtins::kPrefix)) return {};
  const WindowKind kind = window_kind(window_label);
  if (kind == WindowKind::main) return {};
  const auto granted = granted_commands(kind);
  if (std::find(granted.begin(), granted.end(), command) != granted.end()) return {};
  return core::Err(permissions::not_allowed_text(command));
}

}  // namespace program_commands
