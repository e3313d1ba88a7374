/*
 * Settles which bearer token a connection carries and which addresses may receive it. The card's
 * auth kind and the page's credentials become an AuthConfig; bearer() answers from that config,
 * going through the token cache and, on a miss, a POST to the token endpoint. The cache is the
 * state shared by bearer() and refresh_bearer(), and a refresh clears it before asking again. The
 * URL functions hold no state: they work on parsed URLs and take the path before "/a/" as the
 * gateway's prefix.
 */
#include "a2a/auth.hpp"

#include <algorithm>

#include "a2a/client.hpp"
#include "net/status_text.hpp"

namespace a2a {

namespace json = core::json;
using json::Node;
using json::Record;

namespace {

// Space and bytes 9 to 13 count as blank, and so does an empty string, since all_of holds for an
// empty range.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

bool given(const std::optional<std::string>& v) {
  return v && !blank(*v);
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

}  // namespace

core::Result<Credentials> credentials_from_node(const Node& node) {
  Record r = QTRY(Record::of(node, "struct Credentials"));
  Credentials c;
  c.bearer_token = QTRY(r.opt_string("bearerToken"));
  c.client_id = QTRY(r.opt_string("clientId"));
  c.client_secret = QTRY(r.opt_string("clientSecret"));
  return c;
}

core::Result<TokenResponse> token_response_from_node(const Node& node) {
  TokenResponse t;
  if (node.kind == Node::Kind::Array) {
    if (node.items.empty())
      return core::Err("invalid length 0, expected struct TokenResponse with 2 elements" +
                       json::at(node.end));
    // The token is read before the length is checked, so a first item of the wrong type is
    // reported ahead of a surplus third. ["t"] and ["t", null] both pass with no lifetime.
    t.access_token = QTRY(json::as_string(node.items[0]));
    if (node.items.size() > 1 && !node.items[1].is_null())
      t.expires_in = QTRY(json::as_u64(node.items[1]));
    if (node.items.size() > 2)
      return core::Err("invalid length " + std::to_string(node.items.size()) +
                       ", expected struct TokenResponse with 2 elements" + json::at(node.end));
    return t;
  }
  Record r = QTRY(Record::of(node, "struct TokenResponse"));
  t.access_token = QTRY(r.string("access_token"));
  t.expires_in = QTRY(r.opt_u64("expires_in"));
  return t;
}

// A blank value is refused here, but an accepted one is passed on untrimmed, with any spaces
// around it.
core::Result<AuthConfig> resolve_auth(const AuthKind& kind, const Credentials& credentials) {
  switch (kind.kind) {
    case AuthKind::Kind::None:
      return AuthConfig{AuthConfig::None{}};
    case AuthKind::Kind::Bearer:
      if (!given(credentials.bearer_token)) return core::Err("This agent requires a bearer token.");
      return AuthConfig{AuthConfig::Bearer{*credentials.bearer_token}};
    case AuthKind::Kind::OAuth2ClientCredentials: {
      if (!given(credentials.client_id))
        return core::Err("This agent requires an OAuth client ID.");
      if (!given(credentials.client_secret))
        return core::Err("This agent requires an OAuth client secret.");
      AuthConfig::OAuth2ClientCredentials grant{kind.token_url, *credentials.client_id,
                                                *credentials.client_secret, std::nullopt};
      // At most one scope is requested. auth_kind() lists scope names in ascending order, so a
      // card offering "write" and "read" yields "read".
      if (!kind.scopes.empty()) grant.scope = kind.scopes.front();
      return AuthConfig{std::move(grant)};
    }
    case AuthKind::Kind::Unsupported:
      break;
  }
  return core::Err("Unsupported auth scheme: " + kind.detail);
}

std::optional<std::string> TokenCache::valid_at(Clock::time_point now) const {
  if (!entry_) return std::nullopt;
  // The expiry instant itself already counts as expired.
  if (entry_->expiry && now >= *entry_->expiry) return std::nullopt;
  return entry_->token;
}

void TokenCache::store(std::string token, std::optional<std::uint64_t> expires_in,
                       Clock::time_point now) {
  std::optional<Clock::time_point> expiry;
  if (expires_in) {
    // The comparison guards the unsigned subtraction: 3600 s becomes 3540, while 30 s becomes 0
    // instead of wrapping. With 0 the entry is expired at once, so the next bearer() fetches
    // again.
    const auto margin = static_cast<std::uint64_t>(kMargin.count());
    // Capped far below the clock's range: a huge lifetime must not wrap.
    const std::uint64_t seconds = std::min<std::uint64_t>(
        *expires_in > margin ? *expires_in - margin : 0, std::uint64_t(100) * 365 * 24 * 3600);
    expiry = now + std::chrono::seconds(seconds);
  }
  entry_ = Entry{std::move(token), expiry};
}

std::string redact(std::string text, std::string_view secret) {
  // An empty secret is found at every position, so the loop below would never end.
  if (secret.empty()) return text;
  // The placeholder is 10 characters long and the search resumes after it; otherwise a secret such
  // as "red" would be found inside the placeholder again and again.
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 10))
    text.replace(at, secret.size(), "<redacted>");
  return text;
}

core::Result<TokenResponse> fetch_client_credentials_token(
    const net::HttpClient& http, const AuthConfig::OAuth2ClientCredentials& grant) {
  const std::string prefix = "token request to " + grant.token_url + ": ";
  auto parsed = url::parse(grant.token_url);
  if (!parsed.ok()) return core::Err(prefix + "invalid URL: " + parsed.error());
  if (parsed->scheme != "https" && !(parsed->scheme == "http" && url::is_loopback(*parsed)))
    return core::Err(prefix + "client credentials are only sent to an https token URL");

  std::vector<std::pair<std::string, std::string>> form = {
      {"grant_type", "client_credentials"},
      {"client_id", grant.client_id},
      {"client_secret", grant.client_secret},
  };
  // Without a scope the field is left out of the form, not sent empty.
  if (grant.scope) form.emplace_back("scope", *grant.scope);
  net::Request request = net::Request::post(grant.token_url);
  request.follow_redirects = true;  // bearer kept only within the first origin
  request.form(form);
  auto response = http.send(request);
  if (!response.ok()) return core::Err(prefix + redact(response.error(), grant.client_secret));
  // An endpoint may echo the posted form in its error body, hence the redaction before the body is
  // quoted.
  if (!response->success())
    return core::Err("token endpoint " + grant.token_url + " returned " +
                     net::status_text(response->status) + ": " +
                     redact(response->body, grant.client_secret));
  auto token = json::parse(response->body);
  if (!token.ok())
    return core::Err("parse token response: " + redact(token.error(), grant.client_secret));
  auto read = token_response_from_node(*token);
  if (!read.ok())
    return core::Err("parse token response: " + redact(read.error(), grant.client_secret));
  return std::move(read).value();
}

// "/gw/a/bot" gives "/gw", while "/a/bot" gives an empty prefix, which is still a gateway and
// differs from none.
std::optional<std::string> gateway_base_path(const url::Url& u) {
  const std::string path = u.pathname();
  const auto at = path.find("/a/");
  if (at == std::string::npos) return std::nullopt;
  return path.substr(0, at);
}

std::string routed_uri(std::string_view connection_url, std::string_view uri) {
  auto target = url::parse(uri);
  if (!target.ok() || !starts_with(target->pathname(), "/a/")) return std::string(uri);
  auto conn = url::parse(connection_url);
  if (!conn.ok()) return std::string(uri);
  auto prefix = gateway_base_path(*conn);
  if (!prefix) return std::string(uri);

  std::string href = conn->scheme + "://";
  if (!conn->username.empty() || !conn->password.empty())
    href += conn->username + (conn->password.empty() ? "" : ":" + conn->password) + "@";
  href += conn->host_and_port() + *prefix + target->pathname();
  if (target->query) href += "?" + *target->query;
  auto routed = url::parse(href);
  return routed.ok() ? routed->href() : std::string(uri);
}

// Refusal is the default: a URL that does not parse, carries user info or differs in scheme, host
// or port gets no credentials. The equal-scheme rule keeps an https connection's token off http.
bool credential_allowed(std::string_view connection_url, std::string_view target_text) {
  auto target = url::parse(target_text);
  auto conn = url::parse(connection_url);
  if (!target.ok() || !conn.ok()) return false;
  if (target->scheme != "https" && target->scheme != "http") return false;
  if (!target->username.empty() || !target->password.empty()) return false;
  if (target->scheme != conn->scheme) return false;
  if (!target->host || target->host != conn->host) return false;
  if (target->port.value_or(url::default_port(target->scheme).value_or(0)) !=
      conn->port.value_or(url::default_port(conn->scheme).value_or(0)))
    return false;
  // Behind a gateway the same origin is not enough: for a connection at /gw/a/bot, /gw/a/files
  // passes and /other does not. Without a prefix the whole origin is allowed.
  if (auto prefix = gateway_base_path(*conn))
    return starts_with(target->pathname(), *prefix + "/a/");
  return true;
}

// The token a request should carry, fetching one with the grant when the
// cache has none that is still good.
core::Result<std::optional<std::string>> Connection::bearer() {
  if (std::holds_alternative<AuthConfig::None>(auth.value)) return std::optional<std::string>();
  if (const auto* b = std::get_if<AuthConfig::Bearer>(&auth.value))
    return std::optional<std::string>(b->token);
  const auto& grant = std::get<AuthConfig::OAuth2ClientCredentials>(auth.value);
  if (auto cached = token.valid_at(now())) return std::optional<std::string>(std::move(*cached));
  TokenResponse fresh = QTRY(fetch_client_credentials_token(*http, grant));
  // The clock is read again after the fetch, so the lifetime counts from the answer's arrival. The
  // cache takes a copy here because the token is moved out on the next line.
  token.store(fresh.access_token, fresh.expires_in, now());
  return std::optional<std::string>(std::move(fresh.access_token));
}

// Clearing the cache forces bearer() to fetch even if the old token had time left. A fixed bearer
// or no auth gives the same answer as before.
core::Result<std::optional<std::string>> Connection::refresh_bearer() {
  if (auth.uses_client_credentials()) token.clear();
  return bearer();
}

}  // namespace a2a
