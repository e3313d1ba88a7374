#pragma once
// Settings handed to the add-ons that take any: the deep-link scheme and the
// updater's manifest address and update-verification key.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

namespace manifest {

// The program's own address scheme ("quillon://auth").
inline constexpr std::string_view kDeepLinkScheme = "quillon";
inline constexpr std::string_view kUpdateManifestPath = "/app-updates/quillon/manifest";
inline constexpr std::string_view kUpdateEndpoint =
    "https://coordinator.corvane.ai/app-updates/quillon/manifest";
// Base64 of the two-line minisign public-key file whose secret key signs
// releases. Only the public half exists in the repository.
extern const std::string_view kUpdatePublicKey;

struct PluginSettings {
  std::unordered_map<std::string, nlohmann::json> entries;

  // The settings of add-on `name`, or null when it has none.
  const nlohmann::json* get(std::string_view name) const;
};

// The compiled-in settings, built once and kept for the life of the process,
// so that what `get` points into stays valid wherever it is used.
const PluginSettings& configured_plugin_settings();

}  // namespace manifest
