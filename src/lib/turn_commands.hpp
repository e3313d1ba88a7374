#pragma once
// The IPC entries of the user's turn: the two sends, a message during a
// running task, the two stops, and the agent file commands. Each reads the
// application's state and hands over to its module (streaming_send,
// blocking_send, mid_task, cancel_task, agent_files).
#include <span>

#include "dispatch/command.hpp"

namespace lib::commands {

std::span<const dispatch::Command> turn_commands();

}  // namespace lib::commands
