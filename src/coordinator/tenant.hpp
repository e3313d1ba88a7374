#pragma once
// Turns the global session into a tenant session on a route the signed Cell
// assignment allows: fresh discovery, identity check, then the direct and
// private Cell routes in order, the relay last. The choice is cached in
// coordinator.json and reused for 60 seconds.
//
// A cached route counts only for the coordinator it was chosen for (the
// stored `baseUrl`); refreshes of one base run one at a time, so concurrent
// commands share a refresh instead of each fetching discovery. A command that
// waited for a refresh that failed shares its failure too, rather than
// trying again behind it. Waiting and choosing together take at most the
// route time-out (coordinator/http.hpp), which a failure then names.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "cell_contract/cell_contract.hpp"
#include "coordinator/sessions.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "store/store.hpp"

namespace coordinator {

inline constexpr std::uint64_t kRouteReuseSeconds = 60;

core::Result<TenantSession> refresh_tenant_session(const std::filesystem::path& config_dir,
                                                   std::string_view base,
                                                   std::string_view global_token);

// GET <base>/me with the global token.
core::Result<core::json::Node> me(std::string_view base, std::string_view token);

// The HTTP base of a Cell route URL: ws(s) as http(s), no query or fragment,
// no trailing "/".
core::Result<std::string> http_route_base(std::string_view route_url);

core::Result<std::string> exchange_direct_cell_session(
    std::string_view base, std::string_view global_token, std::string_view route_base,
    std::uint64_t user_id, const cell_contract::CellAssignment& assignment);

core::Status verify_direct_cell_identity(std::string_view route_base, std::string_view token,
                                         std::uint64_t user_id,
                                         const cell_contract::CellAssignment& assignment);

bool direct_identity_matches(const core::json::Node& answer, std::uint64_t user_id,
                             std::uint64_t customer_id, std::string_view cell_id,
                             std::uint64_t generation);

// DELETE of the Cell session; every outcome is ignored.
void revoke_cell_session(std::string_view route_base, std::string_view token);

// The settings as this base may use them: the cached route dropped when it
// was chosen for another coordinator.
store::CoordinatorSettings settings_for_base(store::CoordinatorSettings settings,
                                             std::string_view base);

}  // namespace coordinator
