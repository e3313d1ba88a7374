#pragma once
// The entry points through which coordinator commands obtain their session.
// Each takes the configuration directory of the call it serves.
#include <filesystem>
#include <string>
#include <string_view>

#include "coordinator/sessions.hpp"
#include "core/result.hpp"

namespace coordinator {

inline constexpr std::string_view kNotSignedIn = "not signed in";

struct BaseAndToken {
  std::string base;
  std::string token;  // never logged
  bool operator==(const BaseAndToken&) const = default;
};

// The coordinator base and the global token, with no Cell routing.
core::Result<BaseAndToken> global_coord_session(const std::filesystem::path& config_dir);

// A fresh route choice, or the cached route when choosing fails and it is
// still usable.
core::Result<TenantSession> resolve_tenant_session(const std::filesystem::path& config_dir,
                                                   std::string_view base,
                                                   std::string_view global_token);

// The tenant base and bearer of the resolved session.
core::Result<BaseAndToken> coord_session(const std::filesystem::path& config_dir);
// The same in the program's default configuration directory.
core::Result<BaseAndToken> coord_session();

// The cached route of coordinator.json for this base, stale allowed, without
// the network; none when the route was chosen for another coordinator.
std::optional<TenantSession> cached_session_for_base(std::string_view base,
                                                     std::string_view global_token,
                                                     const std::filesystem::path& config_dir);

}  // namespace coordinator
