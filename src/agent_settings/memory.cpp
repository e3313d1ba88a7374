/*
 * Sends an agent's memory management request and its memory wipe. Each checks the name first,
 * posts through tenant_request and has coordinator::answer_json read the answer.
 */
#include "agent_settings/memory.hpp"

namespace agent_settings {

core::Result<Json> manage_memory(const std::filesystem::path& config_dir,
                                 std::string_view agent_name, const nlohmann::json& request) {
  QTRY_VOID(one_segment("Agent name", agent_name));
  constexpr std::string_view kLabel = "manage Agent memory";
  // The request becomes the body without its members being looked at; what it may contain is the
  // coordinator's to decide.
  return tenant_request(config_dir, "POST",
                        {"fleet", "agents", agent_name, "introspect", "memory", "manage"},
                        Body(request), kLabel, kLabel, coordinator::answer_json);
}

core::Result<Json> wipe_memory(const std::filesystem::path& config_dir,
                               std::string_view agent_name) {
  QTRY_VOID(one_segment("Agent name", agent_name));
  constexpr std::string_view kLabel = "wipe Agent memory";
  // Body::object() sends an empty object, where std::nullopt would send no body.
  return tenant_request(config_dir, "POST", {"fleet", "agents", agent_name, "brain", "wipe"},
                        Body::object(), kLabel, kLabel, coordinator::answer_json);
}

}  // namespace agent_settings
