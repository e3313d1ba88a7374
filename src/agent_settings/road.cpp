#include "agent_settings/road.hpp"

#include "coordinator/answers.hpp"
#include "coordinator/http.hpp"
#include "core/encoding.hpp"
#include "fleet/agent_urls.hpp"

namespace agent_settings {

core::Status one_segment(std::string_view what, std::string_view value) {
  auto checked = fleet::segment(what, value);
  if (!checked) return core::Err(std::move(checked).error());
  return {};
}

core::Result<url::Url> tenant_url(const Session& session, const coordinator::Segments& segments) {
  return coordinator::coordinator_url(session.base, segments);
}

core::Result<net::Response> exchange(const Session& session, std::string method, std::string target,
                                     const std::optional<Body>& body, std::string_view phrase) {
  net::Request r;
  r.method = std::move(method);
  r.url = std::move(target);
  r.bearer(session.token);
  if (body) r.json(dump(*body));
  auto answer = coordinator::send(std::move(r));
  if (!answer) return core::Err(std::string(phrase) + ": " + answer.error());
  return std::move(*answer);
}

bool empty_body(const net::Response& answer) {
  return answer.body.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string body_text(const net::Response& answer) {
  return core::encoding::utf8_lossy(answer.body);
}

bool readable_json(std::string_view text) {
  return core::json::parse(text).ok();
}

core::Result<Json> answer_json(const net::Response& answer, std::string_view label) {
  if (!answer.success()) return coordinator::room_json(answer, label);
  if (empty_body(answer)) return Json();
  if (!readable_json(answer.body)) return core::Err(std::string(coordinator::kDecodeError));
  return coordinator::room_json(answer, label);
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump(const Body& value) {
  return value.dump(-1, ' ', false, Body::error_handler_t::replace);
}

}  // namespace agent_settings

namespace agent_settings {

Json text_or_null(const net::Response& answer) {
  if (empty_body(answer)) return Json();
  return Json(body_text(answer));
}

core::Result<Json> tenant_request(const std::filesystem::path& config_dir, std::string method,
                                  const coordinator::Segments& segments,
                                  const std::optional<Body>& body, std::string_view phrase,
                                  std::string_view label, AnswerMap map) {
  const Session session = QTRY(coordinator::coord_session(config_dir));
  const url::Url target = QTRY(tenant_url(session, segments));
  auto answer = QTRY(exchange(session, std::move(method), target.href(), body, phrase));
  return map(answer, label);
}

}  // namespace agent_settings
