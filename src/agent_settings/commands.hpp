#pragma once
// The IPC entries of managing a workspace agent: settings, rest and wake,
// allowance, AI connection, capabilities, model offers, memory and app
// packages. Each reads the configuration directory and hands over to its
// module.
#include <span>

#include "dispatch/command.hpp"

namespace agent_settings {

std::span<const dispatch::Command> commands();

}  // namespace agent_settings
