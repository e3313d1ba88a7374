#pragma once
// The IPC entries of the user's turn: the two sends, a message during a
// running task, the two stops, and the agent file commands. Each reads the
// application's state and hands over to its module (streaming_send,
// blocking_send, mid_task, cancel_task, agent_files).
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/result.hpp"
#include "dispatch/command.hpp"

namespace turns::commands {

// The save dialog of the calling window (waited for off the UI thread): the
// chosen path, none when the user cancelled, or "save location: " and why.
core::Result<std::optional<std::filesystem::path>> choose_save_path(const dispatch::Call& call,
                                                                    const std::string& proposed);

std::span<const dispatch::Command> turn_commands();

}  // namespace turns::commands
