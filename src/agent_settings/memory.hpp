#pragma once
// An agent's long-term memory on the coordinator: a management request passed
// through as it came, and the wipe. The answer is JSON; an accepted wipe
// answered without a body is null, never a failure a caller would repeat.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "agent_settings/road.hpp"

namespace agent_settings {

// POST fleet/agents/<name>/introspect/memory/manage with `request` as the body.
core::Result<Json> manage_memory(const std::filesystem::path& config_dir,
                                 std::string_view agent_name, const nlohmann::json& request);
// POST fleet/agents/<name>/brain/wipe with {}.
core::Result<Json> wipe_memory(const std::filesystem::path& config_dir,
                               std::string_view agent_name);

}  // namespace agent_settings
