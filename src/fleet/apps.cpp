/*
 * Lists an agent's apps, mints app page tokens and deletes apps, all below "<base>/apps". The
 * token and delete calls check the slug, copy the agent's base under the connection lock, then
 * send through one shared helper that takes the lock again only to obtain a bearer. Listing
 * instead goes through the connection itself and holds its lock until the body is in.
 */
#include "fleet/apps.hpp"

#include "a2a/auth.hpp"
#include "a2a/card.hpp"
#include "coordinator/answers.hpp"
#include "coordinator/request.hpp"
#include "fleet/agent_urls.hpp"

namespace fleet {
namespace {

// A mint goes out as POST with an empty JSON object, a removal as DELETE with no body. An HTTP
// error status still comes back as a response, since the callers decide what it means; only a
// failed exchange gives an error here.
core::Result<net::Response> send_app(std::string_view url, std::string_view label, AppRequest kind,
                                     const std::optional<std::string>& bearer) {
  // Tested before the send, so a bearer that cannot stand in a header fails under this request's
  // label and nothing goes out.
  if (bearer && !a2a::header_value_ok(*bearer))
    return core::Err(std::string(label) + ": invalid value for header Authorization");
  const bool mint = kind == AppRequest::mint;
  // The agent's own bearer, or none: the whole URL is the agent's.
  auto answer =
      coordinator::send({std::string(), bearer.value_or(std::string())},
                        {.method = mint ? "POST" : "DELETE",
                         .to = coordinator::WholeUrl{std::string(url)},
                         .body = mint ? std::optional(nlohmann::json::object()) : std::nullopt,
                         .phrase = label});
  // The bearer is taken out of the error text, because that text travels up to the page.
  if (!answer) return core::Err(bearer ? a2a::redact(answer.error(), *bearer) : answer.error());
  return std::move(answer).value();
}

// The app base of a connected agent, read under its connection lock.
core::Result<std::pair<std::shared_ptr<app_state::AgentSession>, std::string>> session_and_base(
    app_state::AppState& state, std::string_view agent_id) {
  auto session = QTRY(state.get(agent_id));
  std::string base;
  {
    // The inner scope ends the lock before the caller sends. The caller's next step locks the same
    // connection again to read the bearer.
    auto connection = session->connection.lock();
    base = agent_base(connection->url);
  }
  return std::pair{std::move(session), std::move(base)};
}

std::string invalid_slug(std::string_view slug) {
  return "invalid app slug: " + std::string(slug);
}

}  // namespace

// The slug is put into URLs unescaped, which works only because this set has no "/", "%", "." or
// other character with a meaning in a path. "my-app2" passes, while "My-App" and a name of 49
// bytes are refused.
bool valid_slug(std::string_view slug) {
  if (slug.empty() || slug.size() > kMaxSlugBytes) return false;
  for (char c : slug)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

std::string app_http_error(std::string_view label, long status) {
  return std::string(label) + ": HTTP " + std::to_string(status);
}

core::Result<net::Response> app_gateway_request(app_state::AgentSession& session,
                                                std::string_view url, std::string_view label,
                                                AppRequest kind) {
  std::optional<std::string> bearer;
  bool client_credentials = false;
  {
    // Bearer and credential kind are read under one lock, so both describe the same state of the
    // connection.
    auto connection = session.connection.lock();
    bearer = QTRY(connection->bearer());
    client_credentials = connection->auth.uses_client_credentials();
  }
  net::Response answer = QTRY(send_app(url, label, kind, bearer));
  // Other connections get their 401 back as it is. A second 401 after the refresh is also
  // returned, so there are at most two sends.
  if (answer.status != 401 || !client_credentials) return answer;
  {
    auto connection = session.connection.lock();
    bearer = QTRY(connection->refresh_bearer());
  }
  return send_app(url, label, kind, bearer);
}

core::Result<std::string> list_apps(app_state::AppState& state, std::string_view agent_id) {
  auto session = QTRY(state.get(agent_id));
  // The lock lives until the return, so this read waits for whatever else holds the connection.
  auto connection = session->connection.lock();
  return connection->get_text(agent_base(connection->url) + "/apps");
}

core::Result<core::json::OrderedJson> app_token(app_state::AppState& state,
                                                std::string_view agent_id, std::string_view slug) {
  if (!valid_slug(slug)) return core::Err(invalid_slug(slug));
  auto [session, base] = QTRY(session_and_base(state, agent_id));
  const std::string app = base + "/apps/" + std::string(slug);
  net::Response answer =
      QTRY(app_gateway_request(*session, app + "/token", "app token", AppRequest::mint));
  if (!answer.success()) return core::Err(app_http_error("app token", answer.status));
  auto node = core::json::parse(answer.body);
  if (!node) return core::Err(std::string(coordinator::kDecodeError));
  // An answer that is not an object is treated like one without a token. A token of another JSON
  // type, such as a number, is refused too.
  const core::json::Node* token = node->is_object() ? node->find("token") : nullptr;
  if (!token || token->kind != core::json::Node::Kind::String)
    return core::Err(std::string(kNoAppToken));
  // A token that would not be a path level of its own cannot name an app page.
  auto token_segment = segment("app token", token->text);
  if (!token_segment) return core::Err(std::string(kNoAppToken));
  // The agent's members in its own order (of a repeated key, the last).
  core::json::OrderedJson body = core::json::OrderedJson::object();
  for (const auto& m : node->members) body[m.key] = core::json::OrderedJson(m.value.to_json());
  // Set after the copy, so it replaces a "url" the agent may have sent. For slug "notes" and token
  // "a/b" the page is "<base>/apps/notes/t/a%2Fb/".
  body["url"] = app + "/t/" + *token_segment + "/";
  return body;
}

core::Status delete_app(app_state::AppState& state, std::string_view agent_id,
                        std::string_view slug) {
  if (!valid_slug(slug)) return core::Err(invalid_slug(slug));
  auto [session, base] = QTRY(session_and_base(state, agent_id));
  net::Response answer = QTRY(app_gateway_request(*session, base + "/apps/" + std::string(slug),
                                                  "delete app", AppRequest::remove));
  if (!answer.success()) return core::Err(app_http_error("delete app", answer.status));
  return {};
}

}  // namespace fleet
