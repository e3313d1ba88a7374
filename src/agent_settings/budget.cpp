/*
 * Reads and resets an agent's inference allowance. Both requests check the name, go out through
 * tenant_request, and leave it to budget_response to turn the status into either the body or an
 * error text.
 */
#include "agent_settings/budget.hpp"

#include "coordinator/answers.hpp"
#include "net/status_text.hpp"

namespace agent_settings {

core::Result<Json> budget_response(const net::Response& answer, std::string_view label) {
  // Both statuses give one text, so the caller cannot tell a forbidden agent from an absent one.
  // The label plays no part here, as the page compares the text.
  if (answer.status == 403 || answer.status == 404) return core::Err(std::string(kNotManageable));
  if (answer.status == 401) return core::Err(std::string(coordinator::kSessionExpired));
  if (answer.success()) return coordinator::text_or_null(answer);
  return core::Err(std::string(label) + " returned " + net::status_text(answer.status));
}

core::Result<Json> inference_budget(const std::filesystem::path& config_dir,
                                    std::string_view agent_name) {
  QTRY_VOID(one_segment("Agent name", agent_name));
  constexpr std::string_view kLabel = "get Agent allowance";
  return tenant_request(config_dir, "GET", {"fleet", "agents", agent_name, "inference-budget"},
                        std::nullopt, kLabel, kLabel, budget_response);
}

core::Result<Json> reset_inference_budget(const std::filesystem::path& config_dir,
                                          std::string_view agent_name) {
  // Checked before the session, so a bad name resets nothing.
  QTRY_VOID(one_segment("Agent name", agent_name));
  constexpr std::string_view kLabel = "reset Agent allowance";
  return tenant_request(config_dir, "POST",
                        {"fleet", "agents", agent_name, "inference-budget", "reset"}, std::nullopt,
                        kLabel, kLabel, budget_response);
}

}  // namespace agent_settings
