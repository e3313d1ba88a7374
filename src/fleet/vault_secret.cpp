#include "fleet/vault_secret.hpp"

#include "a2a/auth.hpp"
#include "core/json_text.hpp"
#include "fleet/agent_urls.hpp"
#include "net/status_text.hpp"

namespace fleet {
namespace {

// One POST of the body. Redirects are not followed: a redirect could carry
// the body to an address nobody checked.
core::Result<net::Response> post_once(const a2a::Connection& connection, const std::string& routed,
                                      const std::string& body,
                                      const std::optional<std::string>& bearer) {
  net::Request request = net::Request::post(routed);
  request.json(body);
  if (connection.credential_allowed(routed))
    if (auto s = connection.add_request_headers(request, bearer); !s.ok())
      return core::Err("POST " + routed + ": " + s.error());
  auto answer = connection.http->send(request);
  if (!answer)
    return core::Err("POST " + routed + ": " +
                     (bearer ? a2a::redact(answer.error(), *bearer) : answer.error()));
  return std::move(answer).value();
}

}  // namespace

core::Result<std::string> vault_store_secret(app_state::AppState& state, std::string_view agent_id,
                                             std::string_view label, std::string_view value) {
  const std::string trimmed = trim_white_space(label);
  if (trimmed.empty()) return core::Err(std::string(kSecretNeedsLabel));
  if (value.empty()) return core::Err(std::string(kSecretNeedsValue));
  auto session = QTRY(state.get(agent_id));

  auto connection = session->connection.lock();
  const std::string url = agent_base(connection->url) + "/vault/store";
  const std::string routed = connection->routed_uri(url);
  // Checked before anything is sent, the token request included.
  if (!private_transport(routed)) return core::Err(std::string(kVaultNeedsHttps));

  core::json::OrderedJson body = core::json::OrderedJson::object();
  body["label"] = trimmed;
  body["value"] = std::string(value);
  const std::string text = core::json::dump(body);

  std::optional<std::string> bearer = QTRY(connection->bearer());
  net::Response answer = QTRY(post_once(*connection, routed, text, bearer));
  if (answer.status == 401 && connection->auth.uses_client_credentials()) {
    connection->token.clear();
    bearer = QTRY(connection->bearer());
    answer = QTRY(post_once(*connection, routed, text, bearer));
  }
  // The refusal's body is not quoted: an agent could echo what it was sent.
  if (!answer.success())
    return core::Err("POST " + url + ": HTTP " + net::status_text(answer.status));
  return std::move(answer.body);
}

}  // namespace fleet
