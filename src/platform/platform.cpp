#include "platform/platform.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace platform {

PlatformCapabilities current() {
  PlatformCapabilities caps;
  // Set at all, even empty or not UTF-8, means the program runs from an AppImage.
  caps.self_update = std::getenv("APPIMAGE") != nullptr;
  return caps;
}

std::string to_json(const PlatformCapabilities& c) {
  nlohmann::ordered_json j;
  j["os"] = c.os;
  j["arch"] = c.arch;
  j["mobile"] = c.mobile;
  j["primaryModifier"] = c.primary_modifier;
  j["windowChrome"] = c.window_chrome;
  j["credentialStore"] = c.credential_store;
  j["accessibilityApi"] = c.accessibility_api;
  j["externalOpener"] = c.external_opener;
  j["selfUpdate"] = c.self_update;
  j["singleInstance"] = c.single_instance;
  j["xdgPortals"] = c.xdg_portals;
  j["sameDeviceDesktop"] = c.same_device_desktop;
  return j.dump();
}

}  // namespace platform
