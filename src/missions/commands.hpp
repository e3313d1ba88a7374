#pragma once
// The IPC commands of the needs-you queue, the inbox, Missions, their
// external actions, goal proposals and the charter, jobs and issue reports.
// Each checks its own words first (before any session lookup), then takes
// the tenant session and hands over to its module.
#include <span>

#include "dispatch/command.hpp"

namespace missions {

std::span<const dispatch::Command> commands();

}  // namespace missions
