/*
 * Forwards each device call to the plug-in and moves the arguments along; the bound form captures
 * the raw `app` pointer.
 */
#include "device/bridge.hpp"

#include "plugins/device/device_plugin.hpp"

namespace device {

Answer native(shell::App* app, std::string_view method, nlohmann::json args) {
  return device_plugin::call(app, method, std::move(args));
}

Bridge native_bridge(shell::App* app) {
  return [app](std::string_view method, nlohmann::json args) {
    return native(app, method, std::move(args));
  };
}

}  // namespace device
