#pragma once
// How much of today's inference allowance an agent has used, and resetting
// it. The answer reaches the page as the coordinator wrote it; an agent the
// user may not manage is "not_manageable", which the page tells apart from
// every other failure.
#include <filesystem>
#include <string_view>

#include "agent_settings/road.hpp"

namespace agent_settings {

inline constexpr std::string_view kNotManageable = "not_manageable";

// 403 and 404 are "not_manageable", 401 the expired session, 2xx the body
// (null when empty), any other status the label, " returned " and the status.
core::Result<Json> budget_response(const net::Response& answer, std::string_view label);

// GET fleet/agents/<name>/inference-budget.
core::Result<Json> inference_budget(const std::filesystem::path& config_dir,
                                    std::string_view agent_name);
// POST fleet/agents/<name>/inference-budget/reset without a body.
core::Result<Json> reset_inference_budget(const std::filesystem::path& config_dir,
                                          std::string_view agent_name);

}  // namespace agent_settings
