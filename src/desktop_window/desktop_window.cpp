#include "desktop_window/desktop_window.hpp"

// Before Xlib, whose `Status` macro would clash with core::Status.
#include <gtk/gtk.h>

#include "shell/app.hpp"
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace desktop_window {

void detect_ghost_support(shell::App& app) {
  bool supported = false;
#ifdef GDK_WINDOWING_X11
  if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display)) {
    GdkScreen* screen = gdk_display_get_default_screen(display);
    supported = screen && gdk_screen_is_composited(screen);
  }
#endif
  if (auto state = app.state<GhostSupport>()) state->supported.store(supported);
}

bool is_owned_window(const std::string& label) {
  return label.starts_with("desktop-") || label == "agent-ghost";
}

void close_owned_windows(shell::App& app) {
  for (shell::Window* w : app.windows())
    if (is_owned_window(w->label())) w->close();
}

}  // namespace desktop_window
