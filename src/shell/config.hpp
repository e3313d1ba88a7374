#pragma once
// What the shell needs to know to start: identity, the windows to create, the
// icon, and who serves the page's assets. Start-up fills it from the
// application context; the shell itself knows nothing of the manifest.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

struct WindowConfig {
  std::string label;
  std::string url;  // relative URLs are resolved against the page origin
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height, max_width, max_height;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  // An RGBA window whose web view draws no background of its own, so its
  // clear parts show what lies beneath (under a compositor).
  bool transparent = false;
};

struct Icon {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct AssetResponse {
  int status = 404;
  std::string mime;
  std::vector<std::uint8_t> body;
  Headers headers;
};

// Serves one asset of the page: the request's path with its query ("/index.html?x").
using AssetServer = std::function<AssetResponse(std::string_view path_and_query)>;

struct Config {
  std::string app_id;        // the GApplication id, also the D-Bus name
  std::string product_name;  // shown nowhere but in automation sessions
  std::string version;       // "major.minor.patch…"
  std::vector<WindowConfig> windows;
  Icon icon;
  AssetServer assets;
};

enum class InstanceMode {
  unique,             // users' mode: one instance per session bus
  automation,         // --automation: a separate instance that WebDriver drives
  automation_unique,  // driven by WebDriver and still the bus's single instance
};

// The page's origin and the IPC endpoint.
inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageOrigin = "app://localhost";
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcPrefix = "ipc://localhost/";

}  // namespace shell
