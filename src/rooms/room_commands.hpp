#pragma once
// The IPC entries of the rooms: `start_coord_stream` and every room command.
// Each room command reads its arguments, obtains the tenant session and
// hands over to its request in room_requests; all run as tasks.
#include <span>

#include "dispatch/command.hpp"

namespace rooms {

// The table of the commands above, joined into the program's commands.
std::span<const dispatch::Command> commands();

}  // namespace rooms
