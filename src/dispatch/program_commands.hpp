#pragma once
// The program's own IPC commands, by exact name. A command joins this table
// when the code that serves it exists; any other name is simply unknown.
#include <span>

#include "dispatch/command.hpp"

namespace dispatch {

std::span<const Command> program_commands();

}  // namespace dispatch
