#pragma once
// The program's own IPC commands, by exact name: every area's table joined
// into one. A command joins when the code that serves it exists; any other
// name is simply unknown.
#include <span>

#include "dispatch/command.hpp"

namespace lib {

std::span<const dispatch::Command> program_commands();

}  // namespace lib
