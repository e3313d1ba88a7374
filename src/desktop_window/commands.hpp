#pragma once
// The IPC entries of the desktop windows: restyling a popped-out window and
// asking whether its Agent is connected.
#include <span>

#include "dispatch/command.hpp"

namespace desktop_window {

std::span<const dispatch::Command> commands();

}  // namespace desktop_window
