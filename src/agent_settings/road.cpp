/*
 * Carries this area's tenant requests: one_segment vets a name, and tenant_request resolves the
 * session and runs one request. tenant_request does not vet its segments, so callers run
 * one_segment first.
 */
#include "agent_settings/road.hpp"

#include "fleet/agent_urls.hpp"

namespace agent_settings {

core::Status one_segment(std::string_view what, std::string_view value) {
  // Only success or the error text is kept; callers put the original name into their segments.
  auto checked = fleet::segment(what, value);
  if (!checked) return core::Err(std::move(checked).error());
  return {};
}

core::Result<Json> tenant_request(const std::filesystem::path& config_dir, std::string_view method,
                                  const coordinator::Segments& segments,
                                  const std::optional<Body>& body, std::string_view phrase,
                                  std::string_view label, coordinator::AnswerMap map) {
  // A session failure returns its own error text here, before anything is sent.
  const Session session = QTRY(coordinator::coord_session(config_dir));
  return coordinator::run(session, {.method = method,
                                    .to = segments,
                                    .body = body,
                                    .phrase = phrase,
                                    .label = label,
                                    .map = map});
}

}  // namespace agent_settings
