/*
 * Reads, writes and verifies the signed assignment that tells a client which cell serves it and by
 * which routes. Reading checks only the shape of the JSON; `validate_structure` checks the values,
 * and `verify_discovery` adds the clock, the pinned state and the signature. One builder makes the
 * JSON both for output and for signing, so a field goes into both or neither. The base64url
 * helpers accept a single spelling per value, which keeps keys comparable as text.
 */
#include "cell_contract/cell_contract.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <limits>

#include "cell_contract/canonical_json.hpp"
#include "cell_contract/ed25519.hpp"
#include "url/url.hpp"

namespace cell_contract {
namespace {

using core::json::Node;
using core::json::Record;
using Kind = CellContractError::Kind;

// The position of a name is the value of its enumerator: `read_variant` returns the index, the
// readers cast it, and `name` indexes back. Reordering either side alone would relabel routes, and
// the order also ranks them in `ordered_routes`.
constexpr std::array<std::string_view, 3> kRouteKinds = {"direct", "private", "relay"};
// Tied to its enum by position in the same way.
constexpr std::array<std::string_view, 4> kProfiles = {"legacy_monolith", "managed", "host",
                                                       "enterprise"};

core::Unexpected<CellContractError> fail(Kind kind, std::string reason = {}) {
  return core::ErrOf(CellContractError{kind, std::move(reason)});
}

core::Unexpected<CellContractError> invalid(std::string reason) {
  return fail(Kind::InvalidContract, std::move(reason));
}

// Returns the index of the matching name, so "relay" among the route kinds gives 2. The comparison
// is exact, case included, and a failure lists every accepted name along with the position in the
// input.
template <std::size_t N>
core::Result<std::size_t> read_variant(const Record& rec, std::string_view key,
                                       const std::array<std::string_view, N>& names) {
  const Node* node = QTRY(rec.required(key));
  if (node->kind != Node::Kind::String)
    return core::Err(rec.invalid_type(*node, "variant identifier"));
  for (std::size_t i = 0; i < N; ++i)
    if (node->text == names[i]) return i;
  std::string expected;
  for (std::size_t i = 0; i < N; ++i) expected += (i ? ", `" : "`") + std::string(names[i]) + "`";
  return core::Err("unknown variant `" + node->text + "`, expected one of " + expected +
                   core::json::at(node->end));
}

core::Result<std::uint16_t> read_u16(const Record& rec, std::string_view key) {
  const Node* node = QTRY(rec.required(key));
  // 65535 is the largest value accepted. 65536 and negative integers are reported as invalid
  // values, anything that is not an integer as an invalid type.
  if (node->kind == Node::Kind::UInt && node->unsigned_ <= 0xFFFF)
    return static_cast<std::uint16_t>(node->unsigned_);
  if (node->kind == Node::Kind::UInt || node->kind == Node::Kind::Int)
    return core::Err(rec.invalid_value(*node, "u16"));
  return core::Err(rec.invalid_type(*node, "u16"));
}

core::Result<CellRoute> read_route(const Node& node) {
  auto rec = QTRY(Record::of(node, "struct CellRoute"));
  CellRoute route;
  route.kind = static_cast<RouteKind>(QTRY(read_variant(rec, "kind", kRouteKinds)));
  route.url = QTRY(rec.string("url"));
  route.priority = QTRY(read_u16(rec, "priority"));
  return route;
}

// The type of `J` decides the member order: `OrderedJson` keeps the order of the statements below,
// `Json` sorts by key. A field left out here would be lost from the output and would not be
// covered by the signature either.
template <class J>
J build_assignment(const CellAssignment& a) {
  J routes = J::array();
  for (const auto& r : a.routes) {
    J route = J::object();
    route["kind"] = std::string(name(r.kind));
    route["url"] = r.url;
    route["priority"] = r.priority;
    routes.push_back(std::move(route));
  }
  J capabilities = J::array();
  for (const auto& c : a.capabilities) capabilities.push_back(c);
  J out = J::object();
  out["type"] = a.type;
  out["schema_version"] = a.schema_version;
  out["assignment_id"] = a.assignment_id;
  out["customer_id"] = a.customer_id;
  out["cell_id"] = a.cell_id;
  out["generation"] = a.generation;
  out["deployment_profile"] = std::string(name(a.deployment_profile));
  out["public_key_thumbprint"] = a.public_key_thumbprint;
  out["routes"] = std::move(routes);
  out["route_revision"] = a.route_revision;
  out["protocol_min"] = a.protocol_min;
  out["protocol_max"] = a.protocol_max;
  out["capabilities"] = std::move(capabilities);
  out["issued_at"] = a.issued_at;
  out["expires_at"] = a.expires_at;
  out["signer_key_id"] = a.signer_key_id;
  out["signature"] = a.signature;
  return out;
}

bool route_is_sound(const CellRoute& route) {
  if (route.priority > 1000) return false;
  auto parsed = url::parse(route.url);
  if (!parsed) return false;
  const auto& u = *parsed;
  if (u.scheme != "http" && u.scheme != "https" && u.scheme != "ws" && u.scheme != "wss")
    return false;
  return u.host && !u.host->empty() && u.username.empty() && u.password.empty() && !u.query &&
         !u.fragment;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares against the room left, because the sum itself could wrap: with `b` = 60 and `a` ten
  // below the maximum, the result is the maximum and not 49.
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

bool is_url_safe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Expects a character that passed `is_url_safe`; anything else would fall through to 63. "B" gives
// 1, "a" gives 26 and "-" gives 62.
int url_safe_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  return c == '-' ? 62 : 63;
}

}  // namespace

std::string_view name(RouteKind kind) {
  return kRouteKinds[static_cast<std::size_t>(kind)];
}
std::string_view name(CellDeploymentProfile p) {
  return kProfiles[static_cast<std::size_t>(p)];
}

std::string_view CellContractError::code() const {
  switch (kind) {
    case Kind::InvalidContract:
      return "invalid_cell_contract";
    case Kind::UnknownSigningKey:
      return "unknown_cell_signing_key";
    case Kind::InvalidSigningKey:
      return "invalid_cell_signing_key";
    case Kind::InvalidSignature:
      return "invalid_cell_signature";
    case Kind::Expired:
      return "expired_cell_assignment";
    case Kind::NotYetValid:
      return "cell_assignment_not_yet_valid";
    case Kind::IdentityMismatch:
      return "cell_identity_mismatch";
    case Kind::SigningKeyChanged:
      return "cell_signing_key_changed";
    case Kind::StaleRouteRevision:
      return "stale_cell_route_revision";
    case Kind::StaleGeneration:
      return "stale_cell_generation";
  }
  // Reached only by a `kind` outside the enumerators; with no default case, a compiler can warn
  // when a new one is not handled above.
  return "invalid_cell_contract";
}

// Fields are read in this order and the first failure returns, so the reported error is that of
// the earliest bad field. Ranges and prefixes are not looked at here; that is left to
// `validate_structure`.
core::Result<CellAssignment> read_assignment(const Node& node) {
  auto rec = QTRY(Record::of(node, "struct CellAssignment"));
  CellAssignment a;
  a.type = QTRY(rec.string("type"));
  a.schema_version = QTRY(read_u16(rec, "schema_version"));
  a.assignment_id = QTRY(rec.string("assignment_id"));
  a.customer_id = QTRY(rec.u64("customer_id"));
  a.cell_id = QTRY(rec.string("cell_id"));
  a.generation = QTRY(rec.u64("generation"));
  a.deployment_profile =
      static_cast<CellDeploymentProfile>(QTRY(read_variant(rec, "deployment_profile", kProfiles)));
  a.public_key_thumbprint = QTRY(rec.string("public_key_thumbprint"));
  const Node* routes_node = QTRY(rec.required("routes"));
  const auto* routes = QTRY(core::json::as_list(*routes_node));
  for (const auto& item : *routes) a.routes.push_back(QTRY(read_route(item)));
  a.route_revision = QTRY(rec.u64("route_revision"));
  a.protocol_min = QTRY(rec.string("protocol_min"));
  a.protocol_max = QTRY(rec.string("protocol_max"));
  const Node* caps_node = QTRY(rec.required("capabilities"));
  const auto* caps = QTRY(core::json::as_list(*caps_node));
  for (const auto& item : *caps) a.capabilities.push_back(QTRY(core::json::as_string(item)));
  a.issued_at = QTRY(rec.u64("issued_at"));
  a.expires_at = QTRY(rec.u64("expires_at"));
  a.signer_key_id = QTRY(rec.string("signer_key_id"));
  a.signature = QTRY(rec.string("signature"));
  return a;
}

core::Result<CellDiscovery> read_discovery(const Node& node) {
  auto rec = QTRY(Record::of(node, "struct CellDiscovery"));
  CellDiscovery d;
  const Node* assignment = QTRY(rec.required("assignment"));
  d.assignment = QTRY(read_assignment(*assignment));
  const Node* keys = QTRY(rec.required("signing_keys"));
  if (!keys->is_object()) return core::Err(rec.invalid_type(*keys, "a map"));
  for (const auto& member : keys->members)  // a repeated key id keeps the later value
    d.signing_keys[member.key] = QTRY(core::json::as_string(member.value));
  return d;
}

// Parses the text first, then goes through the node overload, so both entry points apply the same
// rules.
core::Result<CellDiscovery> read_discovery(std::string_view json_text) {
  auto node = QTRY(core::json::parse(json_text));
  return read_discovery(node);
}

// Keeps the signature, unlike `canonical_signed_bytes`, so the result can be read back and
// verified again.
core::Result<core::json::OrderedJson> write_assignment(const CellAssignment& assignment) {
  return build_assignment<core::json::OrderedJson>(assignment);
}

core::Result<core::json::OrderedJson> write_discovery(const CellDiscovery& discovery) {
  core::json::OrderedJson keys = core::json::OrderedJson::object();
  for (const auto& [id, key] : discovery.signing_keys) keys[id] = key;
  core::json::OrderedJson out = core::json::OrderedJson::object();
  out["assignment"] = QTRY(write_assignment(discovery.assignment));
  out["signing_keys"] = std::move(keys);
  return out;
}

// Looks only at the assignment's own values, without clock, keys or pinned state, and reports the
// first rule broken. It passes no judgement on the signature.
core::Result<void, CellContractError> CellAssignment::validate_structure() const {
  if (type != "cell_assignment" || schema_version != 1)
    return invalid("unsupported assignment type or schema version");
  if (customer_id == 0 || generation == 0 || route_revision == 0)
    return invalid("customer, generation, and route revision must be positive");
  if (!cell_id.starts_with("cell_")) return invalid("cell id must start with cell_");
  if (!public_key_thumbprint.starts_with("sha256:"))
    return invalid("public key thumbprint must start with sha256:");
  if (routes.empty() || routes.size() > 8)
    return invalid("assignment must contain one through eight routes");
  // Equal times are refused too, since the assignment would be valid for no moment at all.
  if (issued_at >= expires_at) return invalid("assignment expiry must follow issue time");
  for (const auto& route : routes)
    if (!route_is_sound(route))
      return invalid("route must use HTTP(S)/WS(S) and a bounded priority");
  return {};
}

// Sorts by kind, then by ascending priority, then by address, so the kind outweighs the number:
// relay 1, direct 20 and direct 10 come out as direct 10, direct 20, relay 1. The pointers lead
// into `routes`, so they are valid only while this assignment lives and its list is unchanged.
std::vector<const CellRoute*> CellAssignment::ordered_routes() const {
  std::vector<const CellRoute*> out;
  for (const auto& r : routes) out.push_back(&r);
  std::stable_sort(out.begin(), out.end(), [](const CellRoute* a, const CellRoute* b) {
    if (a->kind != b->kind) return a->kind < b->kind;
    if (a->priority != b->priority) return a->priority < b->priority;
    return a->url < b->url;
  });
  return out;
}

core::Result<std::string, CellContractError> canonical_signed_bytes(const CellAssignment& a) {
  auto tree = build_assignment<core::json::Json>(a);
  if (!tree.is_object()) return invalid("assignment must encode as an object");
  // A signature cannot cover itself, so it is taken out. The signer's key id stays in and is
  // therefore covered.
  tree.erase("signature");
  auto bytes = canonical_json(tree);
  if (!bytes) return invalid("assignment cannot be canonicalized");
  return std::move(bytes).value();
}

// Refuses padding, foreign characters, impossible lengths and stray bits at the end. Empty text
// decodes to no bytes.
std::optional<std::vector<unsigned char>> decode_base64url(std::string_view text) {
  if (text.find('=') != std::string_view::npos) return std::nullopt;
  for (char c : text)
    if (!is_url_safe(c)) return std::nullopt;
  // One character left over after groups of four carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  if (!text.empty()) {
    const int last = url_safe_value(text.back());
    // Two left-over characters hold 12 bits for one byte, so the last 4 must be zero: "AQ" ends in
    // 16 and decodes to 0x01, while "AB" ends in 1 and is refused.
    if (text.size() % 4 == 2 && (last & 0x0F) != 0) return std::nullopt;
    // Three left-over characters hold 18 bits for two bytes, which leaves 2 bits that must be
    // zero.
    if (text.size() % 4 == 3 && (last & 0x03) != 0) return std::nullopt;
  }
  // Initializing again is harmless and answers 1; only a negative result is a failure.
  if (sodium_init() < 0) return std::nullopt;
  // For 43 characters this reserves 33 bytes, of which 32 are used. The extra byte keeps the
  // buffer from being empty when the text is; `len` cuts it back below.
  std::vector<unsigned char> bytes(text.size() * 3 / 4 + 1);
  std::size_t len = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &len,
                        nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return std::nullopt;
  bytes.resize(len);
  return bytes;
}

// An empty result stands for empty input and also for a library that failed to start.
std::string encode_base64url(const std::vector<unsigned char>& bytes) {
  if (sodium_init() < 0) return {};
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                  '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The reserved length includes the terminating NUL: 32 bytes take 43 characters plus that one,
  // and the string is cut back to the 43.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

// Demands exactly `count` bytes and text that encodes back to itself, so each value has a single
// accepted spelling. The exact size is also what allows the callers to form fixed-size spans from
// the result.
std::optional<std::vector<unsigned char>> decode_canonical_base64url(std::string_view text,
                                                                     std::size_t count) {
  auto bytes = decode_base64url(text);
  if (!bytes || bytes->size() != count) return std::nullopt;
  if (encode_base64url(*bytes) != text) return std::nullopt;
  return bytes;
}

// Checks run from structure over time and protocol to the pinned state, and the signature comes
// last; the first failure decides the error. `pinned` may be null, which skips the comparisons
// with earlier state. On success the discovery is returned as it was given.
core::Result<CellDiscovery, CellContractError> verify_discovery(CellDiscovery discovery,
                                                                const CellDiscovery* pinned,
                                                                std::uint64_t now) {
  const CellAssignment& a = discovery.assignment;
  {
    auto structure = a.validate_structure();
    if (!structure) return core::ErrOf(std::move(structure).error());
  }
  // A clock running slightly behind the issuer's is tolerated by the skew. The saturating sum
  // keeps a huge `now` from wrapping to a small one.
  if (a.issued_at > saturating_add(now, kIssueSkewSeconds)) return fail(Kind::NotYetValid);
  // The expiry second itself already counts as expired.
  if (now >= a.expires_at) return fail(Kind::Expired);
  if (!(a.protocol_min <= kProtocolVersion && a.protocol_max >= kProtocolVersion))
    return invalid("Cell protocol 1.0 is not supported by the assignment");

  if (pinned) {
    const CellAssignment& p = pinned->assignment;
    // Compares only key ids found on both sides. New ids may appear and old ones may be dropped,
    // but an id may not change its key.
    for (const auto& [id, key] : discovery.signing_keys) {
      auto it = pinned->signing_keys.find(id);
      if (it != pinned->signing_keys.end() && it->second != key)
        return fail(Kind::SigningKeyChanged);
    }
    // Together with the loop above and the lookup further down, this means the key used for the
    // signature is the pinned one: its id must be pinned, and its value must equal the pinned
    // value.
    if (!pinned->signing_keys.contains(a.signer_key_id)) return fail(Kind::UnknownSigningKey);
    if (a.generation < p.generation) {
      // Carries the pinned number first and the received one second, so the caller can report
      // both.
      CellContractError e{Kind::StaleGeneration, {}, p.generation, a.generation};
      return core::ErrOf(std::move(e));
    }
    // Within one generation the identity is fixed and the route revision may not go back. With
    // generation 3, revision 7 pinned, 3/6 is stale and 3/7 passes; 4/1 passes as well, because a
    // higher generation skips this block.
    if (a.generation == p.generation) {
      if (a.customer_id != p.customer_id || a.cell_id != p.cell_id ||
          a.public_key_thumbprint != p.public_key_thumbprint)
        return fail(Kind::IdentityMismatch);
      if (a.route_revision < p.route_revision) {
        CellContractError e{Kind::StaleRouteRevision, {}, p.route_revision, a.route_revision};
        return core::ErrOf(std::move(e));
      }
    }
  }

  auto signer = discovery.signing_keys.find(a.signer_key_id);
  if (signer == discovery.signing_keys.end()) return fail(Kind::UnknownSigningKey);
  auto key = decode_canonical_base64url(signer->second, 32);
  // The decoder's size check must come first, as the span reads 32 bytes without testing. The
  // right length alone is not enough: the bytes must also encode a point on the curve.
  if (!key || !is_curve_point(std::span<const unsigned char, 32>(key->data(), 32)))
    return fail(Kind::InvalidSigningKey);

  constexpr std::string_view kPrefix = "ed25519:";
  if (a.signature.size() < kPrefix.size() || !a.signature.starts_with(kPrefix))
    return fail(Kind::InvalidSignature);
  // The prefix was checked just above, so `substr` starts within the text; the rest must decode to
  // the 64 bytes of an Ed25519 signature.
  auto sig = decode_canonical_base64url(std::string_view(a.signature).substr(kPrefix.size()), 64);
  if (!sig) return fail(Kind::InvalidSignature);

  // Rebuilt from the fields that were read, not taken from the received text, so white space and
  // member order in the document do not affect the result.
  auto bytes = canonical_signed_bytes(a);
  if (!bytes) return core::ErrOf(std::move(bytes).error());
  if (!ed25519_verify(std::span<const unsigned char, 32>(key->data(), 32),
                      std::span<const unsigned char, 64>(sig->data(), 64), *bytes))
    return fail(Kind::InvalidSignature);
  return discovery;
}

}  // namespace cell_contract
