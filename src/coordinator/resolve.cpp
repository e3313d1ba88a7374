/*
 * Gets from a configuration directory to a base and bearer in two steps. The global session is
 * loaded first, and its base and token are then used to resolve a tenant route, fresh if possible
 * and cached otherwise.
 */
#include "coordinator/resolve.hpp"

#include "coordinator/base.hpp"
#include "coordinator/tenant.hpp"
#include "paths/paths.hpp"
#include "store/store.hpp"

namespace coordinator {

core::Result<BaseAndToken> global_coord_session(const std::filesystem::path& config_dir) {
  // This comes before the load because it can move a session from the legacy base to the base it
  // returns.
  std::string base = QTRY(coordinator_base(config_dir));
  auto token = load_session(base);
  if (!token) return core::Err(std::string(kNotSignedIn));
  return BaseAndToken{std::move(base), std::move(*token)};
}

std::optional<TenantSession> cached_session_for_base(std::string_view base,
                                                     std::string_view global_token,
                                                     const std::filesystem::path& config_dir) {
  auto settings = store::get_coordinator(config_dir);
  if (!settings) return std::nullopt;
  // The settings are fitted to this base before the cached route is read from them.
  return cached_tenant_session(base, global_token, settings_for_base(std::move(*settings), base),
                               true);
}

core::Result<TenantSession> resolve_tenant_session(const std::filesystem::path& config_dir,
                                                   std::string_view base,
                                                   std::string_view global_token) {
  auto fresh = refresh_tenant_session(config_dir, base, global_token);
  if (fresh) return fresh;
  if (auto cached = cached_session_for_base(base, global_token, config_dir))
    return std::move(*cached);
  // With no usable cached route either, the caller gets the error of the refresh.
  return fresh;
}

core::Result<BaseAndToken> coord_session(const std::filesystem::path& config_dir) {
  auto global = QTRY(global_coord_session(config_dir));
  auto tenant = QTRY(resolve_tenant_session(config_dir, global.base, global.token));
  // Base and bearer both come from the tenant session, so the global token is not paired with a
  // tenant's base.
  return BaseAndToken{std::move(tenant.base), std::move(tenant.bearer)};
}

core::Result<BaseAndToken> coord_session() {
  auto dir = QTRY(paths::config_dir());
  return coord_session(dir);
}

}  // namespace coordinator
