#pragma once
// The IPC entries of the fleet commands: each reads the application's state
// (and, where a coordinator session is needed, its configuration directory)
// and hands over to its module.
#include <span>

#include "dispatch/command.hpp"

namespace fleet {

std::span<const dispatch::Command> commands();

}  // namespace fleet
