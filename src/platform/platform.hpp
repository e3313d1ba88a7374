#pragma once
// The platform description the page asks for once: fixed for this Linux
// x86-64 build except `selfUpdate`, which follows APPIMAGE on every call.
#include <string>

namespace platform {

struct PlatformCapabilities {
  const char* os = "linux";
  const char* arch = "x86_64";
  bool mobile = false;
  const char* primary_modifier = "control";
  const char* window_chrome = "native";
  const char* credential_store = "secret-service";
  const char* accessibility_api = "at-spi2";
  const char* external_opener = "xdg-open";
  bool self_update = false;
  bool single_instance = true;
  bool xdg_portals = true;
  bool same_device_desktop = false;
};

PlatformCapabilities current();

// One compact JSON object, keys in the page's fixed order.
std::string to_json(const PlatformCapabilities& caps);

}  // namespace platform
