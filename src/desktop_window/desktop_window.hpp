#pragma once
// The windows around `main`: closing the ones that belong to it (the desktop
// windows and the ghost window) when it closes.
#include <string>

namespace shell {
class App;
}

namespace desktop_window {

// Whether `label` names a window owned by `main`: "desktop-…" or "agent-ghost".
bool is_owned_window(const std::string& label);

// Asks every owned window to close, as a user's close would.
void close_owned_windows(shell::App& app);

}  // namespace desktop_window
