#pragma once
// The IPC entries of the ghost window and agent drag.
#include <span>

#include "dispatch/command.hpp"

namespace agent_ghost {

std::span<const dispatch::Command> commands();

}  // namespace agent_ghost
