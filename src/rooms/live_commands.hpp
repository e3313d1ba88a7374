#pragma once
// The IPC entries of presence and typing, the live chat turns of the user's
// other devices, the focus scene and the archived chat threads. The page
// decides when to send; each entry is one request, run as a task.
#include <span>

#include "dispatch/command.hpp"

namespace rooms {

std::span<const dispatch::Command> live_commands();

}  // namespace rooms
