/*
 * Declares the accessors through which each family hands out its command table. A span does not
 * own what it views, so a table must outlive its users, as the namespace-scope constexpr arrays of
 * the dialog and image families do.
 */
#pragma once
// The command tables of the built-in families, one per file.
#include <span>

#include "dispatch/command.hpp"

namespace builtins {

std::span<const dispatch::Command> app_commands();
std::span<const dispatch::Command> deep_link_commands();
std::span<const dispatch::Command> dialog_commands();
std::span<const dispatch::Command> image_commands();
std::span<const dispatch::Command> menu_commands();
std::span<const dispatch::Command> notification_commands();
std::span<const dispatch::Command> opener_commands();
std::span<const dispatch::Command> path_commands();
std::span<const dispatch::Command> resources_commands();
std::span<const dispatch::Command> tray_commands();
std::span<const dispatch::Command> webview_commands();
std::span<const dispatch::Command> window_commands();

}  // namespace builtins
