#pragma once
// Where both roads into native code meet once the caller's origin is
// checked: the gate, then the shell's own event commands, then start-up's
// handler for everything else. UI thread only.
#include "shell/app_impl.hpp"
#include "shell/ipc.hpp"

namespace shell {

// `w` is the calling window; null when the call came from no window of ours.
void route_call(App::Impl& impl, Window* w, Invoke& inv);

}  // namespace shell
