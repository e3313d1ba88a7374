#include "missions/request.hpp"

#include "coordinator/answers.hpp"
#include "coordinator/http.hpp"
#include "net/status_text.hpp"

namespace missions {

bool readable_json(std::string_view body) {
  return core::json::parse(body).ok();
}

core::Result<Json> answer_json(const net::Response& answer, std::string_view label) {
  if (!answer.success()) {
    // A refusal's body is read only for its `detail`; one nested past the
    // cap is read as no JSON at all, before any value is built from it.
    if (answer.status != 401 && !readable_json(answer.body))
      return core::Err(std::string(label) + " returned " + net::status_text(answer.status));
    return coordinator::room_json(answer, label);
  }
  if (answer.body.find_first_not_of(" \t\r\n") == std::string::npos) return Json();
  // The strict reader checks depth and size before any value is built.
  if (!readable_json(answer.body)) return core::Err(std::string(coordinator::kDecodeError));
  return coordinator::room_json(answer, label);
}

core::Result<std::string> segments_url(const Session& session, const coordinator::Segments& path) {
  auto url = QTRY(coordinator::segment_url(session.base, path));
  return url.href();
}

std::string pasted_url(const Session& session, std::string_view path) {
  return coordinator::join_base(session.base, path);
}

core::Result<net::Response> exchange(const Session& session, std::string method, std::string url,
                                     const std::optional<Body>& body, std::string_view phrase) {
  net::Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.bearer(session.token);
  // Without a body a POST goes with Content-Length 0 and no content type.
  if (body) r.json(dump(*body));
  auto answer = coordinator::send(std::move(r));
  if (!answer) return core::Err(std::string(phrase) + ": " + answer.error());
  return std::move(*answer);
}

core::Result<Json> request(const Session& session, std::string method, std::string url,
                           const std::optional<Body>& body, std::string_view phrase,
                           std::string_view label) {
  auto answer = QTRY(exchange(session, std::move(method), std::move(url), body, phrase));
  return answer_json(answer, label);
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump(const Body& value) {
  return value.dump(-1, ' ', false, Body::error_handler_t::replace);
}

}  // namespace missions
