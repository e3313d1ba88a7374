#pragma once
// The coordinator session of the configuration directory a command was
// called through, so that every command of a window's workspace asks the
// coordinator with the same route and bearer.
#include <utility>

#include "coordinator/resolve.hpp"
#include "core/result.hpp"
#include "dispatch/call.hpp"

namespace app_dirs {

// The tenant base and bearer of the call's directory; no application, or
// not being signed in, is the failure.
core::Result<coordinator::BaseAndToken> coord_session(const dispatch::Call& call);

// Runs `request` on that session and answers as `dispatch::with_session` does.
template <class Request, class... Form>
dispatch::Outcome with_session(const dispatch::Call& call, Request&& request, Form... form) {
  return dispatch::with_session(coord_session(call), std::forward<Request>(request), form...);
}

}  // namespace app_dirs
