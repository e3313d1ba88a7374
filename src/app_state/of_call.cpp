/*
 * Reaches the shared state through the application a call carries. `required` builds on `of` and
 * turns its null into an error with the caller's text.
 */
#include "app_state/of_call.hpp"

#include <string>

#include "dispatch/call.hpp"
#include "shell/app.hpp"

namespace app_state {

std::shared_ptr<AppState> of(const dispatch::Call& call) {
  return call.app ? call.app->state<AppState>() : nullptr;
}

core::Result<std::shared_ptr<AppState>> required(const dispatch::Call& call,
                                                 std::string_view missing) {
  if (auto state = of(call)) return state;
  return core::Err(std::string(missing));
}

}  // namespace app_state
