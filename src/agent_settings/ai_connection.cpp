/*
 * Fetches how an agent's AI connection is managed with a single GET, read by the allowance's
 * mapper, so a 403 or 404 arrives as "not_manageable".
 */
#include "agent_settings/ai_connection.hpp"

#include "agent_settings/budget.hpp"

namespace agent_settings {

core::Result<Json> ai_connection(const std::filesystem::path& config_dir,
                                 std::string_view agent_name) {
  QTRY_VOID(one_segment("Agent name", agent_name));
  constexpr std::string_view kLabel = "get Agent AI connection";
  return tenant_request(config_dir, "GET", {"me", "agents", agent_name, "ai-connection"},
                        std::nullopt, kLabel, kLabel, budget_response);
}

}  // namespace agent_settings
