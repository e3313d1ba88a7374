#pragma once
// The IPC entries of a connection setup: connection_request and
// cancel_connection_task, both tasks that wait on the coordinator.
#include <span>

#include "dispatch/command.hpp"

namespace connection_setup {

std::span<const dispatch::Command> commands();

}  // namespace connection_setup
