#pragma once
// How a connection authenticates to an agent, the records read for it, the
// client-credentials token cache, and the gateway rules that decide where a
// connection's credentials may go.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "a2a/card.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"
#include "url/url.hpp"

namespace a2a {

struct AuthConfig {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Bearer {
    std::string token;  // sent exactly as stored
    bool operator==(const Bearer&) const = default;
  };
  struct OAuth2ClientCredentials {
    std::string token_url;
    std::string client_id;
    std::string client_secret;
    std::optional<std::string> scope;
    bool operator==(const OAuth2ClientCredentials&) const = default;
  };

  std::variant<None, Bearer, OAuth2ClientCredentials> value;

  bool uses_client_credentials() const {
    return std::holds_alternative<OAuth2ClientCredentials>(value);
  }
  bool operator==(const AuthConfig&) const = default;
};

// The credentials the page sends with a connect; null counts as not given.
struct Credentials {
  std::optional<std::string> bearer_token;
  std::optional<std::string> client_id;
  std::optional<std::string> client_secret;
};
core::Result<Credentials> credentials_from_node(const core::json::Node& node);

// A token endpoint's answer: an object, or [token, expires_in].
struct TokenResponse {
  std::string access_token;
  std::optional<std::uint64_t> expires_in;
};
core::Result<TokenResponse> token_response_from_node(const core::json::Node& node);

// What the conversation commands derive from the card's kind and the page's
// credentials; the error texts are shown to the user.
core::Result<AuthConfig> resolve_auth(const AuthKind& kind, const Credentials& credentials);

using Clock = std::chrono::steady_clock;

// The cached client-credentials token. A token is given up 60 s before the
// endpoint said it expires, so a request never leaves with one about to lapse.
class TokenCache {
 public:
  static constexpr std::chrono::seconds kMargin{60};

  // The cached token, if there is one and it has not expired at `now`.
  std::optional<std::string> valid_at(Clock::time_point now) const;
  void store(std::string token, std::optional<std::uint64_t> expires_in, Clock::time_point now);
  void clear() { entry_.reset(); }
  bool empty() const { return !entry_; }

 private:
  struct Entry {
    std::string token;
    std::optional<Clock::time_point> expiry;  // none: until cleared
  };
  std::optional<Entry> entry_;
};

// One POST of the client-credentials grant. The secret is posted only to an
// https token URL, or plain http on a loopback address; no error text quotes
// the form body or the secret.
core::Result<TokenResponse> fetch_client_credentials_token(
    const net::HttpClient& http, const AuthConfig::OAuth2ClientCredentials& grant);

// The path before the first "/a/"; none when the path has no "/a/".
std::optional<std::string> gateway_base_path(const url::Url& url);

// An absolute URL under "/a/" moved onto the connection's origin and gateway
// prefix; anything else unchanged.
std::string routed_uri(std::string_view connection_url, std::string_view uri);

// Whether the connection's bearer and device headers may go to `target`.
bool credential_allowed(std::string_view connection_url, std::string_view target);

// `text` with every occurrence of `secret` replaced, for error texts that
// quote what a server answered.
std::string redact(std::string text, std::string_view secret);

}  // namespace a2a
