#pragma once
// The record the shell starts from: everything the program fixes at build
// time. Built once at start-up by `build_app_context` and never changed
// afterwards (except the updater endpoint, which the update service replaces
// in its own copy).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/asset_table.hpp"
#include "manifest/build_settings.hpp"
#include "manifest/plugin_settings.hpp"
#include "manifest/security_settings.hpp"
#include "manifest/semver.hpp"
#include "manifest/window_settings.hpp"

namespace permissions {
class CommandAuthority;
}

namespace manifest {

inline constexpr std::string_view kIdentifier = "ai.corvane.quillon";
inline constexpr std::string_view kProductName = "Corvane";
inline constexpr std::string_view kVersion = QUILLON_VERSION;
// The package name: the desktop entry, and so the launcher, is named after it.
inline constexpr std::string_view kPackageName = "quillon";

struct ApplicationSettings {
  SecuritySettings security;
  std::vector<WindowSettings> windows;
  bool tray_icon = false;                       // no tray icon is configured
  std::optional<std::string> app_dir_override;  // none: directories follow the identifier
  bool macos_private_api = true;                // not read on Linux
  bool with_global_page_interface = false;      // the page reaches the shell only via its modules
  bool enable_gtk_app_id = false;               // the identifier is not the toolkit's app id
};

struct ApplicationConfiguration {
  ApplicationSettings app;
  BundleSettings bundle;
  std::string identifier;
  BuildSettings build;
  std::optional<std::string> schema;
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  PluginSettings plugins;

  // The settings of the window labelled `label`, or null.
  const WindowSettings* window(std::string_view label) const;
};

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view crate_name;
};

// A borrowed view of static RGBA pixels.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ApplicationContext {
  ApplicationConfiguration config;
  PackageIdentity package_info;
  std::optional<std::vector<std::uint8_t>> app_icon;  // none
  std::optional<WindowIcon> default_window_icon;
  // Decides which page may call which built-in command: the permission
  // catalogue with the resolved command table.
  std::shared_ptr<permissions::CommandAuthority> command_authority;
  std::unique_ptr<const AssetTable> assets;
  std::optional<std::vector<std::string_view>> plugin_page_scripts;  // none
};

// Builds the context; takes ownership of `assets`. Aborts only on a
// compiled-in text that does not parse (never in a correct build).
ApplicationContext build_app_context(AssetTable assets);

// The table generated at build time from the page's dist folder.
AssetTable embedded_assets();

}  // namespace manifest
