/*
 * Fetches an agent's card, reads its JSON into an AgentCard and writes it back out as ordered
 * JSON. A fetch derives the card's address, sends the request, checks the status, and then tests
 * for a newer protocol before the strict reading, so that such an agent gets its own message. The
 * strict readers stop at the first wrong value and hand the error up, while transports are read
 * leniently. From a finished card the code derives the JSON-RPC address and the kind of
 * credentials to ask for. The functions keep no state between calls.
 */
#include "a2a/card.hpp"

#include <algorithm>
#include <cstdint>

#include "core/text.hpp"
#include "net/status_text.hpp"

namespace a2a {

namespace json = core::json;
using json::Node;
using json::OrderedJson;
using json::Record;

namespace {

// A listed key that may be missing but, when present, must have its type;
// null counts as a wrong type.
template <class T, class Read>
core::Result<T> field_or(const Record& r, std::string_view key, T fallback, Read read) {
  const Node* node = QTRY(r.present(key));
  if (!node) return fallback;
  return read(*node);
}

core::Result<std::string> string_or_empty(const Record& r, std::string_view key) {
  return field_or<std::string>(r, key, {}, json::as_string);
}

core::Result<bool> bool_or_false(const Record& r, std::string_view key) {
  return field_or<bool>(r, key, false, json::as_bool);
}

core::Result<std::string> required_string(const Record& r, std::string_view key) {
  const Node* node = QTRY(r.required(key));
  return json::as_string(*node);
}

// The first item that cannot be read fails the whole list; no partial list is returned.
template <class T, class Read>
core::Result<std::vector<T>> list_of(const Node& node, Read read) {
  const std::vector<Node>* items = QTRY(json::as_list(node));
  std::vector<T> out;
  out.reserve(items->size());
  for (const Node& item : *items) out.push_back(QTRY(read(item)));
  return out;
}

// A missing key gives an empty list, but a key that is present with something other than a list is
// an error.
template <class T, class Read>
core::Result<std::vector<T>> list_or_empty(const Record& r, std::string_view key, Read read) {
  const Node* node = QTRY(r.present(key));
  if (!node) return std::vector<T>{};
  return list_of<T>(*node, read);
}

core::Result<Extension> extension_from_node(const Node& node) {
  Record r = QTRY(Record::of(node, "struct Extension"));
  Extension e;
  e.uri = QTRY(string_or_empty(r, "uri"));
  e.description = QTRY(string_or_empty(r, "description"));
  e.required = QTRY(bool_or_false(r, "required"));
  return e;
}

// No key is required here: a missing flag reads as false and missing extensions as an empty list.
// A flag of the wrong type still fails.
core::Result<Capabilities> capabilities_from_node(const Node& node) {
  Record r = QTRY(Record::of(node, "struct Capabilities"));
  Capabilities c;
  c.streaming = QTRY(bool_or_false(r, "streaming"));
  c.push_notifications = QTRY(bool_or_false(r, "pushNotifications"));
  c.state_transition_history = QTRY(bool_or_false(r, "stateTransitionHistory"));
  c.extensions = QTRY(list_or_empty<Extension>(r, "extensions", extension_from_node));
  return c;
}

// A skill needs both id and name. Since list_of() stops at the first error, one skill without them
// makes the whole card unreadable.
core::Result<Skill> skill_from_node(const Node& node) {
  Record r = QTRY(Record::of(node, "struct Skill"));
  Skill s;
  s.id = QTRY(required_string(r, "id"));
  s.name = QTRY(required_string(r, "name"));
  s.description = QTRY(string_or_empty(r, "description"));
  s.tags = QTRY(list_or_empty<std::string>(r, "tags", json::as_string));
  s.examples = QTRY(list_or_empty<std::string>(r, "examples", json::as_string));
  return s;
}

OrderedJson string_list(const std::vector<std::string>& items) {
  OrderedJson out = OrderedJson::array();
  for (const auto& s : items) out.push_back(s);
  return out;
}

// A plain JSON value as an ordered one, every object's keys ascending.
OrderedJson sorted(const json::Json& value) {
  if (value.is_object()) {
    OrderedJson out = OrderedJson::object();
    // The output keeps insertion order, so its sorting comes from the input, whose object map
    // iterates keys in ascending order.
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = sorted(it.value());
    return out;
  }
  if (value.is_array()) {
    OrderedJson out = OrderedJson::array();
    for (const auto& v : value) out.push_back(sorted(v));
    return out;
  }
  // Scalars cross between the two JSON types by way of their text.
  return OrderedJson::parse(value.dump());
}

}  // namespace

// Control bytes other than tab are refused, which keeps a carriage return or line feed from ending
// the header early. Bytes from 0x80 up pass; without the cast they would be negative where char is
// signed and fall under the 0x20 test. An empty value passes.
bool header_value_ok(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

namespace {

// Whether the address's path (before any query or fragment) ends in a
// ".json" document name, in any letter case: such an address is the card
// itself (the well-known names among them).
bool names_json_document(std::string_view address) {
  std::string_view path = address.substr(0, address.find_first_of("?#"));
  constexpr std::string_view kSuffix = ".json";
  if (path.size() <= kSuffix.size() || path[path.size() - kSuffix.size() - 1] == '/') return false;
  std::string_view tail = path.substr(path.size() - kSuffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  return true;
}

}  // namespace

std::string card_url(std::string_view agent_url) {
  std::string_view base = core::text::trim_white_space(agent_url);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (names_json_document(base)) return std::string(base);
  return std::string(base) + "/.well-known/agent-card.json";
}

namespace {

// Letters compared without their case, as ASCII has them; other bytes exactly.
bool same_ascii_letters(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The folding is applied to `text` alone, so `lower` has to be given without capitals or it
    // can never match.
    if (c != lower[i]) return false;
  }
  return true;
}

// "JSONRPC" and "JsonRpc" match; "JSON-RPC" does not, because of its hyphen.
bool is_jsonrpc(std::string_view transport) {
  return same_ascii_letters(transport, "jsonrpc");
}

// The card's transports, read leniently: a value of another type counts as
// missing and an interface without a url or transport is passed over, so a
// card that read before these were known still reads.
void read_transports(const Node& node, AgentCard& card) {
  if (node.kind != Node::Kind::Object) return;
  // The preference is stored before the interfaces are looked at, so a card without an interface
  // list still keeps it.
  if (const Node* preferred = node.find("preferredTransport");
      preferred && preferred->kind == Node::Kind::String)
    card.preferred_transport = preferred->text;
  const Node* interfaces = node.find("additionalInterfaces");
  if (!interfaces || interfaces->kind != Node::Kind::Array) return;
  for (const Node& entry : interfaces->items) {
    if (entry.kind != Node::Kind::Object) continue;
    const Node* url = entry.find("url");
    const Node* transport = entry.find("transport");
    if (url && url->kind == Node::Kind::String && transport &&
        transport->kind == Node::Kind::String)
      card.additional_interfaces.push_back({url->text, transport->text});
  }
}

}  // namespace

// A card that states no preference is taken to speak JSON-RPC at its main url. With "GRPC"
// preferred, the first JSON-RPC entry in the card's own order wins, and the main url is not used
// even if no entry matches.
core::Result<std::string> jsonrpc_url(const AgentCard& card) {
  if (card.preferred_transport.empty() || is_jsonrpc(card.preferred_transport)) return card.url;
  for (const AgentInterface& i : card.additional_interfaces)
    if (is_jsonrpc(i.transport)) return i.url;
  return core::Err("This agent offers no JSON-RPC interface (its card names " +
                   card.preferred_transport + "), which is the only way Quillon talks to agents.");
}

// Name and url are the two required keys at this level. Capabilities, when present, are read
// strictly, so a bad extension inside them fails the card too.
core::Result<AgentCard> agent_card_from_node(const Node& node) {
  Record r = QTRY(Record::of(node, "struct AgentCard"));
  AgentCard card;
  card.name = QTRY(required_string(r, "name"));
  card.description = QTRY(string_or_empty(r, "description"));
  card.version = QTRY(string_or_empty(r, "version"));
  card.protocol_version = QTRY(string_or_empty(r, "protocolVersion"));
  card.url = QTRY(required_string(r, "url"));
  if (const Node* caps = QTRY(r.present("capabilities")))
    card.capabilities = QTRY(capabilities_from_node(*caps));
  card.skills = QTRY(list_or_empty<Skill>(r, "skills", skill_from_node));
  // The schemes are kept as raw JSON and given a meaning later, in auth_kind(), so an unfamiliar
  // scheme does not stop the card from being read.
  if (const Node* schemes = QTRY(r.optional("securitySchemes")))
    card.security_schemes = schemes->to_json();
  read_transports(node, card);
  return card;
}

namespace {

// The major number of a protocol version text ("1.0" → 1), none when the
// text does not begin with digits.
std::optional<unsigned> major_version(std::string_view version) {
  unsigned major = 0;
  std::size_t digits = 0;
  for (char c : version) {
    // Stopping after six digits keeps the value at 999999 or below, so it cannot overflow:
    // "1234567" reads as 123456. "0.3.0" gives 0, and "v1" gives none because it does not start
    // with a digit.
    if (c < '0' || c > '9' || digits == 6) break;
    major = major * 10 + static_cast<unsigned>(c - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return major;
}

}  // namespace

// Gives a refusal text when the card has a name and its readable versions are all 1 or higher.
// Versions come from the top level and from each supported interface: "1.0" with "0.3" gives none,
// while "1.0" with "2.0" names "1.0", the first one found. A card with no readable version is not
// refused, which leaves it to the ordinary reader.
std::optional<std::string> newer_protocol_refusal(const Node& card) {
  if (!card.is_object()) return std::nullopt;
  const Node* name = card.find("name");
  // The refusal text opens with the agent's name, so without one there is nothing to report here.
  if (!name || name->kind != Node::Kind::String) return std::nullopt;
  std::vector<std::string> versions;
  if (const Node* v = card.find("protocolVersion"); v && v->kind == Node::Kind::String)
    versions.push_back(v->text);
  if (const Node* interfaces = card.find("supportedInterfaces");
      interfaces && interfaces->kind == Node::Kind::Array)
    for (const Node& entry : interfaces->items)
      if (entry.is_object())
        if (const Node* v = entry.find("protocolVersion"); v && v->kind == Node::Kind::String)
          versions.push_back(v->text);
  std::optional<std::string> newer;
  for (const std::string& version : versions) {
    auto major = major_version(version);
    // Any 0.x interface is one this client may talk to.
    if (major && *major == 0) return std::nullopt;
    if (major && !newer) newer = version;
  }
  if (!newer) return std::nullopt;
  return newer_protocol_text(name->text, *newer);
}

// Without a version the sentence says "a newer A2A" in place of a number.
std::string newer_protocol_text(std::string_view agent_name,
                                const std::optional<std::string>& version) {
  const std::string ours(kProtocolVersion);
  const std::string speaks = version ? " speaks A2A " + *version : " speaks a newer A2A";
  return std::string(agent_name) + speaks + ", and this version of Quillon talks A2A " + ours +
         " only. Ask whoever runs the agent to switch on its A2A " + ours + " support.";
}

namespace {

constexpr std::int64_t kVersionNotSupported = -32009;

// Whether a JSON-RPC error's details name the refusal of a protocol version,
// as the newer protocol's error records do ({"reason":"VERSION_NOT_SUPPORTED"}).
bool names_version_refusal(const json::Json& data) {
  // Lists are searched to any depth, but an object is judged by its own "reason" alone; objects
  // nested inside it are not entered.
  if (data.is_array()) {
    for (const json::Json& item : data)
      if (names_version_refusal(item)) return true;
    return false;
  }
  if (!data.is_object()) return false;
  auto reason = data.find("reason");
  // A reason that is not a string simply compares unequal, so no type check is needed first.
  return reason != data.end() && *reason == "VERSION_NOT_SUPPORTED";
}

}  // namespace

// Either sign is enough: the code, or a reason in the details. `data` may be null, in which case
// the code decides alone. The message is used just to fill in the version, never to decide.
std::optional<std::string> version_refusal(std::int64_t code, std::string_view message,
                                           const json::Json* data, std::string_view agent_name) {
  if (code != kVersionNotSupported && !(data && names_version_refusal(*data))) return std::nullopt;
  // "… Supported versions: 1.0" names what the agent speaks.
  std::optional<std::string> version;
  constexpr std::string_view kSupported = "Supported versions:";
  if (auto at = message.find(kSupported); at != std::string_view::npos) {
    // For "Supported versions: 1.0." the rest is "1.0." and, once the full stop is stripped,
    // "1.0". A list such as "1.0, 1.1" is kept whole. An empty rest, or one over 40 bytes, is
    // dropped and the text falls back to the wording without a version.
    std::string_view rest = core::text::trim_white_space(message.substr(at + kSupported.size()));
    while (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
    if (!rest.empty() && rest.size() <= 40) version = std::string(rest);
  }
  return newer_protocol_text(agent_name, version);
}

// An error without an integer code is not taken as a version refusal, even if its details name
// one. A missing or non-string message counts as empty and costs no more than the version number
// in the text.
std::optional<std::string> version_refusal(const json::Json& error, std::string_view agent_name) {
  if (!error.is_object()) return std::nullopt;
  auto code = error.find("code");
  auto message = error.find("message");
  auto data = error.find("data");
  if (code == error.end() || !code->is_number_integer()) return std::nullopt;
  const std::string text =
      message != error.end() && message->is_string() ? message->get<std::string>() : "";
  return version_refusal(code->get<std::int64_t>(), text, data == error.end() ? nullptr : &*data,
                         agent_name);
}

// Reads a card from text already at hand. Unlike the fetch below, it makes no newer-protocol check
// and passes the reader's own error up.
core::Result<AgentCard> read_agent_card(std::string_view text) {
  Node node = QTRY(json::parse(text));
  return agent_card_from_node(node);
}

namespace {

// HTTP authentication scheme names are case-insensitive, so "Bearer" (as the
// reference SDK writes it) and "BEARER" name the same scheme as "bearer".
bool names_bearer(std::string_view scheme) {
  return same_ascii_letters(scheme, "bearer");
}

}  // namespace

// The first entry that can be used wins, in key order: with "a" an API key and "b" an HTTP bearer,
// "a" is passed over and the answer is bearer. An entry that is not an object is skipped. If none
// fits, the result carries the schemes as text, which resolve_auth() puts into its error.
AuthKind AgentCard::auth_kind() const {
  if (!security_schemes || !security_schemes->is_object()) return AuthKind::none();
  // An agent that declares no scheme at all asks for no credentials.
  if (security_schemes->empty()) return AuthKind::none();
  // nlohmann's object map iterates its keys in ascending byte order.
  for (auto it = security_schemes->begin(); it != security_schemes->end(); ++it) {
    const json::Json& entry = it.value();
    if (!entry.is_object()) continue;
    auto flows = entry.find("flows");
    // The flows are examined before the type, so an entry holding a clientCredentials flow is
    // taken as OAuth whatever its "type" says.
    if (flows != entry.end() && flows->is_object()) {
      auto cc = flows->find("clientCredentials");
      // The flow's presence is enough to choose this kind. A missing or non-string tokenUrl leaves
      // the URL empty, and the token request then reports it as invalid if it does not parse.
      if (cc != flows->end()) {
        std::string token_url;
        std::vector<std::string> scopes;
        if (cc->is_object()) {
          auto t = cc->find("tokenUrl");
          if (t != cc->end() && t->is_string()) token_url = t->get<std::string>();
          auto s = cc->find("scopes");
          // Scopes form an object whose keys are the scope names; the values are not used. The
          // keys arrive in ascending order, and resolve_auth() takes the first.
          if (s != cc->end() && s->is_object())
            for (auto si = s->begin(); si != s->end(); ++si) scopes.push_back(si.key());
        }
        return AuthKind::oauth2_client_credentials(std::move(token_url), std::move(scopes));
      }
    }
    auto type = entry.find("type");
    auto scheme = entry.find("scheme");
    if (type != entry.end() && *type == "http" && scheme != entry.end() && scheme->is_string() &&
        names_bearer(scheme->get_ref<const std::string&>()))
      return AuthKind::bearer();
  }
  return AuthKind::unsupported(security_schemes->dump());
}

// The URI has to match exactly. The pointer refers into this card's own list, so it is valid while
// the card lives and its extensions are not changed; null means the card does not list the URI.
const Extension* AgentCard::extension(std::string_view uri) const {
  for (const auto& e : capabilities.extensions)
    if (e.uri == uri) return &e;
  return nullptr;
}

OrderedJson to_json(const Extension& e) {
  OrderedJson out = OrderedJson::object();
  out["uri"] = e.uri;
  out["description"] = e.description;
  out["required"] = e.required;
  return out;
}

OrderedJson to_json(const Capabilities& c) {
  OrderedJson out = OrderedJson::object();
  out["streaming"] = c.streaming;
  out["pushNotifications"] = c.push_notifications;
  out["stateTransitionHistory"] = c.state_transition_history;
  OrderedJson list = OrderedJson::array();
  for (const auto& e : c.extensions) list.push_back(to_json(e));
  out["extensions"] = std::move(list);
  return out;
}

OrderedJson to_json(const Skill& s) {
  OrderedJson out = OrderedJson::object();
  out["id"] = s.id;
  out["name"] = s.name;
  out["description"] = s.description;
  out["tags"] = string_list(s.tags);
  out["examples"] = string_list(s.examples);
  return out;
}

// The keys are written in this fixed order, and values the card left out appear as their defaults.
// The preferred transport and additional interfaces are not written, so jsonrpc_url() has to be
// asked of the card itself, not of one read back from this output.
OrderedJson to_json(const AgentCard& card) {
  OrderedJson out = OrderedJson::object();
  out["name"] = card.name;
  out["description"] = card.description;
  out["version"] = card.version;
  out["protocolVersion"] = card.protocol_version;
  out["url"] = card.url;
  out["capabilities"] = to_json(card.capabilities);
  OrderedJson skills = OrderedJson::array();
  for (const auto& s : card.skills) skills.push_back(to_json(s));
  out["skills"] = std::move(skills);
  // Absent schemes are written as null, so the key is there either way.
  out["securitySchemes"] =
      card.security_schemes ? sorted(*card.security_schemes) : OrderedJson(nullptr);
  return out;
}

// These names are in snake case, unlike the card's own keys. Fields beyond "kind" appear just for
// the kinds that carry them.
OrderedJson to_json(const AuthKind& kind) {
  OrderedJson out = OrderedJson::object();
  switch (kind.kind) {
    case AuthKind::Kind::None:
      out["kind"] = "none";
      break;
    case AuthKind::Kind::Bearer:
      out["kind"] = "bearer";
      break;
    case AuthKind::Kind::OAuth2ClientCredentials:
      out["kind"] = "oauth2_client_credentials";
      out["token_url"] = kind.token_url;
      out["scopes"] = string_list(kind.scopes);
      break;
    case AuthKind::Kind::Unsupported:
      out["kind"] = "unsupported";
      out["detail"] = kind.detail;
      break;
  }
  return out;
}

OrderedJson to_json(const AgentCardInfo& info) {
  OrderedJson out = OrderedJson::object();
  out["card"] = to_json(info.card);
  out["auth"] = to_json(info.auth);
  return out;
}

core::Result<AgentCard> fetch_agent_card_with_bearer(std::string_view agent_url,
                                                     std::optional<std::string_view> bearer,
                                                     const CardFetchOptions& options) {
  const std::string address = card_url(agent_url);
  // Default headers are checked before a client is built, and the error names the header without
  // quoting its value.
  for (const auto& h : options.default_headers)
    if (!header_value_ok(h.value))
      return core::Err("http client: invalid value for header " + h.name);
  net::ClientOptions client_options;
  client_options.connect_timeout = options.connect_timeout;
  client_options.timeout = options.timeout;
  client_options.default_headers = options.default_headers;
  client_options.user_agent = std::string(kUserAgent);
  net::HttpClient client(std::move(client_options));

  net::Request request = net::Request::get(address);
  request.follow_redirects = true;  // bearer kept only within the first origin
  // An empty bearer counts as none, so no Authorization header is set from it.
  if (bearer && !bearer->empty()) {
    if (!header_value_ok(*bearer))
      return core::Err("GET " + address + ": invalid value for header Authorization");
    request.bearer(*bearer);
  }
  // Whether the status arrived tells a failure on the way from one while the
  // body was read; a refused status stops the transfer before its body.
  std::optional<long> status;
  // The callback writes to a local through a reference, which holds because send() is called from
  // this same scope. Returning false for a status outside 200 to 299 refuses the answer.
  request.on_head = [&status](long s, const net::ResponseHeaders&) {
    status = s;
    return s >= 200 && s <= 299;
  };
  auto response = client.send(request);
  // This test comes before response.ok() because a transfer stopped by the callback may itself
  // look like a failed one; the status is the more useful thing to report.
  if (status && (*status < 200 || *status > 299))
    return core::Err("GET " + address + ": HTTP " + net::status_text(*status));
  if (!response.ok()) {
    // A failure after a 200 arrived is reported as a body that could not be decoded; one with no
    // status at all is reported as a request that could not be sent.
    if (status)
      return core::Err("parse agent card: error decoding response body for url (" + address + ")");
    return core::Err("GET " + address + ": error sending request for url (" + address + ")");
  }
  auto node = json::parse(response->body);
  // An agent that has moved on to a newer protocol is named as such, not as
  // a card that cannot be read.
  if (node.ok()) {
    // The refusal has to come first: a newer card that lacks the top-level url would fail the
    // reader below and end in the general error.
    if (auto refusal = newer_protocol_refusal(*node)) return core::Err(std::move(*refusal));
    if (auto card = agent_card_from_node(*node); card.ok()) return std::move(card).value();
  }
  // Broken JSON and a card that lacks a required key end in the same text; the reader's own detail
  // is not passed on.
  return core::Err("parse agent card: error decoding response body for url (" + address + ")");
}

}  // namespace a2a
