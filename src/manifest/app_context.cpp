/*
 * Assembles the application context from compiled-in settings and the caller's asset table. The
 * version and the command authority are the parts whose building can fail; `expect` turns that
 * into an exception, so a half-filled context is never returned.
 */
#include "manifest/app_context.hpp"

#include <stdexcept>

#include "manifest/default_icon.hpp"
#include "permissions/authority.hpp"

namespace manifest {
namespace {

// Compiled-in texts always parse; failing here means the build itself is
// broken. The throw is the builder's panic: start-up's context thread catches
// it and ends the process with status 101.
template <class T>
T expect(core::Result<T> result) {
  if (!result.ok()) throw std::runtime_error("application context: " + result.error());
  return std::move(result).value();
}

}  // namespace

// The first window with exactly this label, or null. The pointer leads into `app.windows`, so
// changing that list may leave it dangling.
const WindowSettings* ApplicationConfiguration::window(std::string_view label) const {
  for (const auto& w : app.windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

ApplicationContext build_app_context(AssetTable assets) {
  ApplicationContext ctx;
  auto& config = ctx.config;
  config.identifier = std::string(kIdentifier);
  config.product_name = std::string(kProductName);
  config.version = std::string(kVersion);
  config.app.security = configured_security_settings();
  config.app.windows.push_back(main_window_settings());
  config.build = configured_build_settings();
  config.bundle = configured_bundle_settings();
  config.plugins = configured_plugin_settings();

  ctx.assets = std::make_unique<const AssetTable>(assets);

  ctx.package_info.name = std::string(kProductName);
  // `config.version` holds the same text unparsed; a malformed `kVersion` throws only here.
  ctx.package_info.version = expect(SemVer::parse(kVersion));
  ctx.package_info.authors = "Corvane";
  ctx.package_info.description = "Corvane, the Corvane agent workspace";
  ctx.package_info.crate_name = kPackageName;

  ctx.command_authority = std::make_shared<permissions::CommandAuthority>(
      expect(permissions::CommandAuthority::build()));

  // One constant gives both width and height, so the pixels must form a square.
  ctx.default_window_icon = WindowIcon{default_icon_rgba(), kDefaultIconSize, kDefaultIconSize};
  return ctx;
}

}  // namespace manifest
