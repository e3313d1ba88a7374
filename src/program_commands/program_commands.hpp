#pragma once
// The program's own IPC commands, by exact name: every area's table joined
// into one. A command joins when the code that serves it exists; any other
// name is simply unknown.
#include <span>

#include "dispatch/command.hpp"

namespace program_commands {

std::span<const dispatch::Command> table();

}  // namespace program_commands
