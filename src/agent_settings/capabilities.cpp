/*
 * Reads an agent's capability statuses with one GET, after checking the name as a path segment.
 */
#include "agent_settings/capabilities.hpp"

#include "coordinator/answers.hpp"
#include "net/status_text.hpp"

namespace agent_settings {

// Only 401 has a text of its own among the refusals. A 403 falls through to the last line and
// reads "get Agent capabilities returned " and the status text.
core::Result<Json> capabilities_response(const net::Response& answer, std::string_view label) {
  if (answer.status == 401) return core::Err(std::string(coordinator::kSessionExpired));
  if (answer.success()) return coordinator::text_or_null(answer);
  return core::Err(std::string(label) + " returned " + net::status_text(answer.status));
}

core::Result<Json> capabilities(const std::filesystem::path& config_dir,
                                std::string_view agent_name) {
  QTRY_VOID(one_segment("Agent name", agent_name));
  constexpr std::string_view kLabel = "get Agent capabilities";
  return tenant_request(config_dir, "GET", {"fleet", "agents", agent_name, "capabilities"},
                        std::nullopt, kLabel, kLabel, capabilities_response);
}

}  // namespace agent_settings
