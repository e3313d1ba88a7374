/*
 * Leaves every device method unanswered by returning an empty optional.
 */
#include "plugins/device/device_plugin.hpp"

namespace device_plugin {

std::optional<nlohmann::json> call(shell::App*, std::string_view, nlohmann::json) {
  return std::nullopt;
}

}  // namespace device_plugin
