#pragma once
// How an agent's AI (model) connection is managed, read for the page's
// connection actions; mapped as the allowance is.
#include <filesystem>
#include <string_view>

#include "agent_settings/road.hpp"

namespace agent_settings {

// GET me/agents/<name>/ai-connection.
core::Result<Json> ai_connection(const std::filesystem::path& config_dir,
                                 std::string_view agent_name);

}  // namespace agent_settings
