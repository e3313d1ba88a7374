#pragma once
// The sessions kept in the credential vault and the tenant session made from
// the cached Cell route without touching the network.
//
// Vault keys, built from the coordinator base exactly as the caller holds it:
//   coordinator-session:<base>                   the global session
//   cell-session:<base>:<cell id>:g<generation>  a Cell-local session
//   coordinator-pkce:<base>                      a pending deep-link sign-in
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cell_contract/cell_contract.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "store/store.hpp"

namespace coordinator {

// Cell session tokens carry this prefix; a stored value without it is ignored.
inline constexpr std::string_view kCellSessionPrefix = "cvcel_";

std::string global_session_key(std::string_view base);
std::string cell_session_key(std::string_view base, std::string_view cell_id,
                             std::uint64_t generation);
std::string pkce_key(std::string_view base);

// What the user is told about the tenant route.
struct CellRouteStatus {
  std::string cell_id;
  std::uint64_t generation = 0;
  std::uint64_t route_revision = 0;
  std::string deployment_profile;
  std::string route_kind;
  bool direct = false;
  std::string data_custody;
  std::string data_transit;
  std::uint64_t assignment_expires_at = 0;
  bool using_cached_assignment = false;
  bool operator==(const CellRouteStatus&) const = default;
};
// The ten keys in order: cellId, generation, routeRevision, deploymentProfile,
// routeKind, direct, dataCustody, dataTransit, assignmentExpiresAt,
// usingCachedAssignment.
core::json::OrderedJson to_json(const CellRouteStatus& status);

struct TenantSession {
  std::string base;    // HTTP base of the tenant's workspace API
  std::string bearer;  // never logged
  CellRouteStatus route;
};

// Stores `token` as the global session of `base`, replacing any earlier one.
core::Status save_session(std::string_view base, std::string_view token);
// The stored global session of `base`; none when absent, tokenless or unreadable.
std::optional<std::string> load_session(std::string_view base);

// Whole seconds since the epoch; 0 when the clock reads before it.
std::uint64_t now_epoch();
std::uint64_t epoch_seconds(std::chrono::system_clock::time_point at);

CellRouteStatus route_status(const store::CachedCellRoute& route, bool using_cached);

// The Cell-local session for this base and assignment, only when it carries
// the Cell-session prefix; vault errors read as none.
std::optional<std::string> cell_local_session(std::string_view base,
                                              const cell_contract::CellAssignment& assignment);
core::Status save_cell_local_session(std::string_view base,
                                     const cell_contract::CellAssignment& assignment,
                                     std::string_view token);
// Forgets the Cell-local session of the cached route, if any; errors ignored.
void clear_cached_cell_session(std::string_view base, const store::CoordinatorSettings& settings);

// The tenant session of the cached route. An expired assignment is used only
// when `stale_allowed` and never with a Cell-local session.
std::optional<TenantSession> cached_tenant_session(std::string_view base,
                                                   std::string_view global_token,
                                                   const store::CoordinatorSettings& settings,
                                                   bool stale_allowed);
// The same from coordinator.json in `config_dir`, stale allowed.
std::optional<TenantSession> load_cached_tenant_session(std::string_view base,
                                                        std::string_view global_token,
                                                        const std::filesystem::path& config_dir);

}  // namespace coordinator
