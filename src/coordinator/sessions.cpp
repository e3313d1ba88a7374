/*
 * Builds the vault keys, stores and reads bearer tokens under them, and derives a tenant session
 * from the cached Cell route. These meet in cached_tenant_session, which judges the assignment's
 * expiry by the wall clock and then takes the Cell-local bearer from the vault for a direct route,
 * or the caller's global token for any other. Saving, loading and clearing must start from the
 * same base, cell id and generation, because the key is rebuilt each time and a difference means
 * the token is not found.
 */
#include "coordinator/sessions.hpp"

#include <chrono>

#include "vault/vault.hpp"

namespace coordinator {
namespace {

// Every other credential field keeps its default, so such a record holds a token and nothing else.
vault::StoredCreds bearer_only(std::string_view token) {
  vault::StoredCreds creds;
  creds.bearer_token = std::string(token);
  return creds;
}

// The bearer token stored under `key`; every failure reads as none.
std::optional<std::string> stored_bearer(const std::string& key) {
  auto loaded = vault::backend::load(key);
  // There are two layers to test: the load may fail, or it may succeed without a record. A record
  // without a token then passes on its own absent bearer_token.
  if (!loaded || !*loaded) return std::nullopt;
  return (*loaded)->bearer_token;
}

}  // namespace

std::string global_session_key(std::string_view base) {
  return "coordinator-session:" + std::string(base);
}

// The generation is part of the key, so a token belongs to one generation: cell c1 at generation 3
// ends the key in ":c1:g3", and a move to generation 4 no longer finds it.
std::string cell_session_key(std::string_view base, std::string_view cell_id,
                             std::uint64_t generation) {
  return "cell-session:" + std::string(base) + ":" + std::string(cell_id) + ":g" +
         std::to_string(generation);
}

std::string pkce_key(std::string_view base) {
  return "coordinator-pkce:" + std::string(base);
}

core::json::OrderedJson to_json(const CellRouteStatus& s) {
  core::json::OrderedJson out = core::json::OrderedJson::object();
  out["cellId"] = s.cell_id;
  out["generation"] = s.generation;
  out["routeRevision"] = s.route_revision;
  out["deploymentProfile"] = s.deployment_profile;
  out["routeKind"] = s.route_kind;
  out["direct"] = s.direct;
  out["dataCustody"] = s.data_custody;
  out["dataTransit"] = s.data_transit;
  out["assignmentExpiresAt"] = s.assignment_expires_at;
  out["usingCachedAssignment"] = s.using_cached_assignment;
  return out;
}

core::Status save_session(std::string_view base, std::string_view token) {
  return vault::backend::save(global_session_key(base), bearer_only(token));
}

std::optional<std::string> load_session(std::string_view base) {
  return stored_bearer(global_session_key(base));
}

std::uint64_t now_epoch() {
  return epoch_seconds(std::chrono::system_clock::now());
}

std::uint64_t epoch_seconds(std::chrono::system_clock::time_point at) {
  auto since = at.time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // The count is signed, so it is clamped before the cast; a clock at -5 would otherwise become a
  // huge unsigned number and make assignments look expired.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// Identity, revision and expiry come from the assignment, the rest from the selected route.
// `using_cached` is the caller's word and is not derived here.
CellRouteStatus route_status(const store::CachedCellRoute& route, bool using_cached) {
  const auto& a = route.discovery.assignment;
  CellRouteStatus s;
  s.cell_id = a.cell_id;
  s.generation = a.generation;
  s.route_revision = a.route_revision;
  s.deployment_profile = std::string(cell_contract::name(a.deployment_profile));
  s.route_kind = route.selected_kind;
  s.direct = route.direct;
  s.data_custody = route.data_custody;
  s.data_transit = route.data_transit;
  s.assignment_expires_at = a.expires_at;
  s.using_cached_assignment = using_cached;
  return s;
}

std::optional<std::string> cell_local_session(std::string_view base,
                                              const cell_contract::CellAssignment& assignment) {
  auto token = stored_bearer(cell_session_key(base, assignment.cell_id, assignment.generation));
  // The prefix is tested on reading, not in save_cell_local_session, so a saved token without it
  // is not returned.
  if (!token || !token->starts_with(kCellSessionPrefix)) return std::nullopt;
  return token;
}

core::Status save_cell_local_session(std::string_view base,
                                     const cell_contract::CellAssignment& assignment,
                                     std::string_view token) {
  return vault::backend::save(cell_session_key(base, assignment.cell_id, assignment.generation),
                              bearer_only(token));
}

// The key needs the cell id and generation held in `settings`, so call this with the old settings,
// before a new route replaces them.
void clear_cached_cell_session(std::string_view base, const store::CoordinatorSettings& settings) {
  if (!settings.cell_route) return;
  const auto& a = settings.cell_route->discovery.assignment;
  (void)vault::backend::forget(cell_session_key(base, a.cell_id, a.generation));
}

std::optional<TenantSession> cached_tenant_session(std::string_view base,
                                                   std::string_view global_token,
                                                   const store::CoordinatorSettings& settings,
                                                   bool stale_allowed) {
  if (!settings.cell_route) return std::nullopt;
  const store::CachedCellRoute& route = *settings.cell_route;
  // The comparison is strict: an assignment that expires at 1000 is fresh at 999 and expired at
  // 1000.
  const bool fresh = now_epoch() < route.discovery.assignment.expires_at;
  std::string bearer;
  if (route.direct) {
    // An expired assignment is never used with a Cell-local session.
    if (!fresh) return std::nullopt;
    // A missing local token ends in none; the global token is not put in its place, so the caller
    // has to resolve the route again.
    auto local = cell_local_session(base, route.discovery.assignment);
    if (!local) return std::nullopt;
    bearer = std::move(*local);
  } else {
    if (!fresh && !stale_allowed) return std::nullopt;
    bearer = std::string(global_token);
  }
  // Marked as cached even while the assignment is fresh; the status carries the expiry time for
  // anyone who needs to tell the difference.
  return TenantSession{route.selected_base_url, std::move(bearer), route_status(route, true)};
}

std::optional<TenantSession> load_cached_tenant_session(std::string_view base,
                                                        std::string_view global_token,
                                                        const std::filesystem::path& config_dir) {
  auto settings = store::get_coordinator(config_dir);
  // Having no settings gives the same answer as settings without a cached route.
  if (!settings) return std::nullopt;
  return cached_tenant_session(base, global_token, *settings, true);
}

}  // namespace coordinator
