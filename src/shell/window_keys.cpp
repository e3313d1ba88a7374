/*
 * Maps Ctrl+Q and Ctrl+W to window actions and pairs identical key sightings.
 */
#include "shell/window_keys.hpp"

#include <gtk/gtk.h>

namespace shell {

WindowKey window_key(guint keyval, GdkModifierType state, bool main_window) {
  // The mask drops Caps Lock and Num Lock, which would otherwise make the comparison with plain
  // Ctrl fail.
  const auto mods = state & gtk_accelerator_get_default_mod_mask();
  if (mods != GDK_CONTROL_MASK) return WindowKey::none;
  switch (gdk_keyval_to_lower(keyval)) {
    case GDK_KEY_q:
      return WindowKey::quit;
    case GDK_KEY_w:
      return main_window ? WindowKey::none : WindowKey::close;
    default:
      return WindowKey::none;
  }
}

bool ReturnedKeys::returned(guint32 time, guint keyval, guint state) {
  const Seen now{time, keyval, state};
  if (armed_ && now == last_) {
    // Disarmed, so a third identical sighting counts as a first again.
    armed_ = false;
    return true;
  }
  last_ = now;
  armed_ = true;
  return false;
}

}  // namespace shell
