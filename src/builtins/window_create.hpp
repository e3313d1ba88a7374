#pragma once
// Opening a window from a page's window settings object.
#include "dispatch/call.hpp"
#include "manifest/window_settings.hpp"
#include "shell/config.hpp"

namespace builtins {

// The shell's window configuration for the settings a page asked for. Only
// pages of the program's own are loaded: an external or custom-protocol
// address is refused, so no window of ours ever shows a foreign page.
core::Result<shell::WindowConfig> window_config(const manifest::WindowSettings& settings);

// Reads `options`, opens the window (UI thread) and answers its label.
dispatch::Outcome create_window(dispatch::Call& call, const core::json::Node& options);

}  // namespace builtins
