#pragma once
// The shared state as a command reaches it: through the application the call
// came through, which manages it from start-up on.
#include <memory>
#include <string_view>

#include "app_state/app_state.hpp"
#include "core/result.hpp"

namespace dispatch {
struct Call;
}

namespace app_state {

// What the agent-session commands fail with when there is no state to use.
inline constexpr std::string_view kNoState = "agent sessions: no application state";

// The state of the call's application; null for a call through none (a
// test's) or an application that manages none.
std::shared_ptr<AppState> of(const dispatch::Call& call);
// The same, with `missing` as the failure when there is none: each command
// family keeps the text its page matches.
core::Result<std::shared_ptr<AppState>> required(const dispatch::Call& call,
                                                 std::string_view missing = kNoState);

}  // namespace app_state
