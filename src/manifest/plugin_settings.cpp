#include "manifest/plugin_settings.hpp"

namespace manifest {

// The public half of the project's update-signing key pair, as the Base64 of
// its minisign public-key file (comment line and key line).
const std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzIwNzNBQTE3QjBFMDBFNgpSV1RtQUE1N29Ub0"
    "h3cHo1azhUcWZqVnlhblhSM3o3b0ZkQ204c3VxeE14OExVMlR6Nk9uVHhodgo=";

const nlohmann::json* PluginSettings::get(std::string_view name) const {
  auto it = entries.find(std::string(name));
  return it == entries.end() ? nullptr : &it->second;
}

const PluginSettings& configured_plugin_settings() {
  static const PluginSettings settings = [] {
    PluginSettings p;
    p.entries.emplace("deep-link",
                      nlohmann::json{{"desktop", {{"schemes", {std::string(kDeepLinkScheme)}}}}});
    p.entries.emplace("updater", nlohmann::json{{"endpoints", {std::string(kUpdateEndpoint)}},
                                                {"pubkey", std::string(kUpdatePublicKey)}});
    return p;
  }();
  return settings;
}

}  // namespace manifest
