#pragma once
// The IPC entries of the device layer: the device commands, each of which
// reads its arguments and makes its calls of the device plug-in; the two
// constant answers of the mobile client (push token, Cell wake); and the
// push and live-activity token registrations.
#include <functional>
#include <span>
#include <string_view>

#include "dispatch/command.hpp"

namespace device {

std::span<const dispatch::Command> commands();

// Told the name of every call of these commands as it arrives, before its
// arguments are read. For test builds of the program that count what the
// page asks of the device layer; set once before start-up, never changed.
void observe_commands(std::function<void(std::string_view command)> observer);

}  // namespace device
