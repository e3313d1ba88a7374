/*
 * Picks out the windows that belong to the main one by label alone and asks each to close.
 */
#include "desktop_window/desktop_window.hpp"

#include "shell/app.hpp"

namespace desktop_window {

bool is_owned_window(const std::string& label) {
  return label.starts_with("desktop-") || label == "agent-ghost";
}

void close_owned_windows(shell::App& app) {
  for (shell::Window* w : app.windows())
    if (is_owned_window(w->label())) w->close();
}

}  // namespace desktop_window
