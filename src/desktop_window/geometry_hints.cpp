/*
 * Copies a call's hints into GDK's geometry structure, with a mask saying which fields count.
 */
#include "desktop_window/geometry_hints.hpp"

namespace desktop_window {

void apply_geometry_hints(GtkWindow* window, const GeometryHints& hints) {
  GdkGeometry geometry{};
  geometry.min_width = hints.min_width;
  geometry.min_height = hints.min_height;
  // Equal bounds allow a single ratio; without the aspect bit they are ignored.
  geometry.min_aspect = hints.aspect;
  geometry.max_aspect = hints.aspect;
  auto mask = GDK_HINT_MIN_SIZE;
  if (hints.fixed_aspect) mask = static_cast<GdkWindowHints>(mask | GDK_HINT_ASPECT);
  gtk_window_set_geometry_hints(window, nullptr, &geometry, mask);
}

}  // namespace desktop_window
