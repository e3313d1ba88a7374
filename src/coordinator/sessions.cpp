#include "coordinator/sessions.hpp"

namespace coordinator {

core::Status save_session(std::string_view, std::string_view) {
  return core::Err("credential vault unavailable");
}

std::optional<std::string> load_session(std::string_view) { return std::nullopt; }

}  // namespace coordinator
