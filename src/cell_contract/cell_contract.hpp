#pragma once
// The signed Cell assignment: which Cell holds a customer's data and by which
// routes it is reached. Nothing here keeps state or does I/O; every function
// is pure, so the caller owns the pinned discovery and the clock.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace cell_contract {

// Declaration order is also the order routes are preferred in.
enum class RouteKind { Direct, Private, Relay };
enum class CellDeploymentProfile { LegacyMonolith, Managed, Host, Enterprise };

std::string_view name(RouteKind kind);
std::string_view name(CellDeploymentProfile profile);

struct CellContractError {
  enum class Kind {
    InvalidContract,
    UnknownSigningKey,
    InvalidSigningKey,
    InvalidSignature,
    Expired,
    NotYetValid,
    IdentityMismatch,
    SigningKeyChanged,
    StaleRouteRevision,
    StaleGeneration,
  };
  Kind kind;
  std::string reason;          // InvalidContract only
  std::uint64_t pinned = 0;    // the two stale kinds: pinned value
  std::uint64_t received = 0;  // and the received one

  // The displayed text: the code alone ("invalid_cell_signature").
  std::string_view code() const;
  std::string text() const { return std::string(code()); }
};

struct CellRoute {
  RouteKind kind = RouteKind::Direct;
  std::string url;  // exactly as received
  std::uint16_t priority = 0;

  bool operator==(const CellRoute&) const = default;
};

struct CellAssignment {
  std::string type;
  std::uint16_t schema_version = 0;
  std::string assignment_id;
  std::uint64_t customer_id = 0;
  std::string cell_id;
  std::uint64_t generation = 0;
  CellDeploymentProfile deployment_profile = CellDeploymentProfile::Managed;
  std::string public_key_thumbprint;
  std::vector<CellRoute> routes;
  std::uint64_t route_revision = 0;
  std::string protocol_min;
  std::string protocol_max;
  std::vector<std::string> capabilities;
  std::uint64_t issued_at = 0;
  std::uint64_t expires_at = 0;
  std::string signer_key_id;
  std::string signature;

  bool operator==(const CellAssignment&) const = default;

  core::Result<void, CellContractError> validate_structure() const;
  // Most preferred first: kind, then priority, then URL bytes; stable.
  std::vector<const CellRoute*> ordered_routes() const;
};

struct CellDiscovery {
  CellAssignment assignment;
  std::map<std::string, std::string> signing_keys;  // key id -> Base64url key text

  bool operator==(const CellDiscovery&) const = default;
};

// Readers for the coordinator's answer and for the stored copy. Unknown keys
// are ignored, repeated keys and out-of-range integers refused.
core::Result<CellDiscovery> read_discovery(std::string_view json_text);
core::Result<CellDiscovery> read_discovery(const core::json::Node& node);
core::Result<CellAssignment> read_assignment(const core::json::Node& node);

// The 17 keys in declaration order (the signature included).
core::Result<core::json::OrderedJson> write_assignment(const CellAssignment& assignment);
// {"assignment": …, "signing_keys": …}, for storing a verified discovery.
core::Result<core::json::OrderedJson> write_discovery(const CellDiscovery& discovery);

// The bytes the signature covers: the assignment without `signature`,
// canonical JSON.
core::Result<std::string, CellContractError> canonical_signed_bytes(
    const CellAssignment& assignment);

// Unpadded URL-safe Base64 of any length: the URL-safe alphabet only, no
// "=", a length that Base64 can have and zero unused bits in the last
// character; none otherwise.
std::optional<std::vector<unsigned char>> decode_base64url(std::string_view text);
std::string encode_base64url(const std::vector<unsigned char>& bytes);

// Unpadded URL-safe Base64 with exactly one accepted text per byte string;
// none unless the text decodes to exactly `count` bytes.
std::optional<std::vector<unsigned char>> decode_canonical_base64url(std::string_view text,
                                                                     std::size_t count);

inline constexpr std::string_view kProtocolVersion = "1.0";
inline constexpr std::uint64_t kIssueSkewSeconds = 60;

// Checks `discovery` against the pinned one (none on first contact) at `now`
// (seconds since the epoch) and gives it back when it passes.
core::Result<CellDiscovery, CellContractError> verify_discovery(CellDiscovery discovery,
                                                                const CellDiscovery* pinned,
                                                                std::uint64_t now);

}  // namespace cell_contract
