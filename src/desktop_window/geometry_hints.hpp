#pragma once
// The GTK half of a restyle: a call's hints set on the window (UI thread).
#include <gtk/gtk.h>

#include "desktop_window/style.hpp"

namespace desktop_window {

// Replaces the window's geometry hints: the minimum size always, the fixed
// aspect only when `hints` has one; no geometry widget, no maximum, base
// size and increments 0.
void apply_geometry_hints(GtkWindow* window, const GeometryHints& hints);

}  // namespace desktop_window
