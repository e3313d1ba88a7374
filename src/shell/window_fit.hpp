#pragma once
// A window's first size fitted to the screen it opens on: the size its
// configuration asks for can exceed the monitor, most of all when the
// desktop scales everything up (GDK_SCALE=2 halves the room in logical
// pixels), and a window taller than the screen hides its own buttons.
#include <optional>

namespace shell {

struct FittedSize {
  int width = 0;
  int height = 0;
  std::optional<int> min_width;
  std::optional<int> min_height;
};

// Room left free around a fitted window, in logical pixels, across each
// direction (half on either side).
inline constexpr int kWorkAreaMargin = 48;

// Sizes in logical pixels; `area_*` is the monitor's work area. A work area
// that is not known (zero or less) fits nothing. The minimum never exceeds
// the fitted size, so the window manager is not asked for the impossible.
FittedSize fit_to_work_area(int width, int height, std::optional<int> min_width,
                            std::optional<int> min_height, int area_width, int area_height);

}  // namespace shell
