/*
 * Registers the recorder by name alone and refuses each call with one fixed text.
 */
#include "plugins/recorder/recorder.hpp"

#include <string>

namespace recorder {

shell::Plugin plugin() {
  return shell::Plugin{std::string(kName), nullptr};
}

core::Result<nlohmann::json> call(const nlohmann::json&) {
  return core::Err(std::string(kUnavailable));
}

}  // namespace recorder
