#pragma once
// The program's own IPC commands, by exact name. A command joins this table
// when the code that serves it exists; any other name is simply unknown.
#include <initializer_list>
#include <span>
#include <vector>

#include "dispatch/command.hpp"

namespace dispatch {

std::span<const Command> program_commands();

// The tables joined into one, in order; a name declared twice stops the
// program at its first call, before any page could reach either.
std::vector<Command> join(std::initializer_list<std::span<const Command>> tables);

}  // namespace dispatch
