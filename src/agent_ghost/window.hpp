#pragma once
// The ghost window itself: a borderless, transparent 180 × 180 window that
// stays on top on every workspace, takes no focus and lets the pointer pass
// through, showing the ghost page. Created hidden on first use and then only
// shown, hidden and moved. Every operation runs on the UI thread; callers on
// other threads wait for the UI thread only where an answer is needed.
#include <memory>

#include "agent_ghost/drag.hpp"

namespace shell {
class App;
}

namespace agent_ghost {

std::shared_ptr<GhostWindow> ghost_window(shell::App& app);

// Records whether the default display is an X11 display whose screen
// composites; only then can the ghost be shown (never under Wayland). Once,
// from the setup hook, on the UI thread.
void detect_ghost_support(shell::App& app);

}  // namespace agent_ghost
