#pragma once
// The statuses of an agent's capabilities, read for the settings sheet and
// the capability help cards. Unlike the allowance, a 403 or 404 is an
// ordinary refusal here.
#include <filesystem>
#include <string_view>

#include "agent_settings/road.hpp"

namespace agent_settings {

// 401 the expired session, 2xx the body (null when empty), any other status
// the label, " returned " and the status.
core::Result<Json> capabilities_response(const net::Response& answer, std::string_view label);

// GET fleet/agents/<name>/capabilities.
core::Result<Json> capabilities(const std::filesystem::path& config_dir,
                                std::string_view agent_name);

}  // namespace agent_settings
