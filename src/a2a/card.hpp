#pragma once
// The agent card: where an agent describes itself, how we fetch and read it,
// and which kind of authentication it asks for.
//
// The reader is strict about the keys it keeps (a repeated key, a null or a
// value of the wrong type makes the whole card unreadable) and skips every
// other key, so cards from newer agents still read. The writers give the page
// the card in one fixed form.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"

namespace a2a {

struct Extension {
  std::string uri;
  std::string description;
  bool required = false;
  bool operator==(const Extension&) const = default;
};

struct Capabilities {
  bool streaming = false;
  bool push_notifications = false;
  bool state_transition_history = false;
  std::vector<Extension> extensions;
  bool operator==(const Capabilities&) const = default;
};

struct Skill {
  std::string id;
  std::string name;
  std::string description;
  std::vector<std::string> tags;
  std::vector<std::string> examples;
  bool operator==(const Skill&) const = default;
};

// How an agent wants to be authenticated, derived from its card.
struct AuthKind {
  enum class Kind { None, Bearer, OAuth2ClientCredentials, Unsupported };
  Kind kind = Kind::None;
  std::string token_url;            // OAuth2ClientCredentials
  std::vector<std::string> scopes;  // OAuth2ClientCredentials, ascending
  std::string detail;               // Unsupported: the schemes as compact JSON

  static AuthKind none() { return {}; }
  static AuthKind bearer() { return {Kind::Bearer, {}, {}, {}}; }
  static AuthKind oauth2_client_credentials(std::string token_url,
                                            std::vector<std::string> scopes) {
    return {Kind::OAuth2ClientCredentials, std::move(token_url), std::move(scopes), {}};
  }
  static AuthKind unsupported(std::string detail) {
    return {Kind::Unsupported, {}, {}, std::move(detail)};
  }
  bool operator==(const AuthKind&) const = default;
};

// One more interface an agent offers besides its url.
struct AgentInterface {
  std::string url;
  std::string transport;
  bool operator==(const AgentInterface&) const = default;
};

struct AgentCard {
  std::string name;
  std::string description;
  std::string version;
  std::string protocol_version;
  std::string url;
  Capabilities capabilities;
  std::vector<Skill> skills;
  std::optional<core::json::Json> security_schemes;  // JSON null reads as absent
  // Where the JSON-RPC endpoint is when the card prefers another transport.
  // Read leniently and never written to the page.
  std::string preferred_transport;  // empty: not named
  std::vector<AgentInterface> additional_interfaces;

  AuthKind auth_kind() const;
  // The extension whose `uri` is exactly `uri` (case-sensitive), if any.
  const Extension* extension(std::string_view uri) const;
  bool operator==(const AgentCard&) const = default;
};

// What the connect and preview commands hand the page: {"card":…,"auth":…}.
struct AgentCardInfo {
  AgentCard card;
  AuthKind auth;
};

// The endpoint of the card's JSON-RPC interface: its url when the card
// prefers JSON-RPC or names no transport, else the first JSON-RPC interface
// among the additional ones; a refusal naming the card's transport when it
// offers none.
core::Result<std::string> jsonrpc_url(const AgentCard& card);

// "/.well-known/agent-card.json" under the agent URL, unless the URL already
// names a card.
std::string card_url(std::string_view agent_url);

// Readers. `read_agent_card` takes the whole document text.
core::Result<AgentCard> read_agent_card(std::string_view text);
core::Result<AgentCard> agent_card_from_node(const core::json::Node& node);

// The A2A protocol version this client speaks.
inline constexpr std::string_view kProtocolVersion = "0.3";

// The user's text for a card whose agent declares only protocol versions
// newer than this client speaks (none of them a 0.x): its name, the version
// it speaks and the one Quillon talks. None for any other card.
std::optional<std::string> newer_protocol_refusal(const core::json::Node& card);

// That text for an agent that speaks `version` (none: a version not named).
std::string newer_protocol_text(std::string_view agent_name,
                                const std::optional<std::string>& version);

// The same text for a JSON-RPC error by which an agent refuses the protocol
// version this client speaks (the newer protocol's "version not supported",
// by its code or its details); none for any other error.
std::optional<std::string> version_refusal(std::int64_t code, std::string_view message,
                                           const core::json::Json* data,
                                           std::string_view agent_name);
std::optional<std::string> version_refusal(const core::json::Json& error,
                                           std::string_view agent_name);

// Writers: compact objects with every key in a fixed order.
core::json::OrderedJson to_json(const Extension& extension);
core::json::OrderedJson to_json(const Capabilities& capabilities);
core::json::OrderedJson to_json(const Skill& skill);
core::json::OrderedJson to_json(const AgentCard& card);
core::json::OrderedJson to_json(const AuthKind& kind);
core::json::OrderedJson to_json(const AgentCardInfo& info);

// Settings of the one-off client a card fetch uses. The default headers are
// the client-version headers; the coordinator layer supplies them.
struct CardFetchOptions {
  net::Headers default_headers;
  std::chrono::milliseconds connect_timeout{8000};
  std::chrono::milliseconds timeout{12000};  // the whole exchange, body included
};

// GETs the card of `agent_url`, with `Authorization: Bearer` when a non-empty
// bearer is given. Blocking; run it on a worker thread.
core::Result<AgentCard> fetch_agent_card_with_bearer(std::string_view agent_url,
                                                     std::optional<std::string_view> bearer,
                                                     const CardFetchOptions& options = {});

// Header values from outside must not smuggle in further header lines.
bool header_value_ok(std::string_view value);

// The user agent every agent request carries.
inline constexpr std::string_view kUserAgent = "quillon/0.1.0";

}  // namespace a2a
