/*
 * Shrinks a requested size to the work area, one axis at a time, then caps each minimum at the
 * fitted side.
 */
#include "shell/window_fit.hpp"

#include <algorithm>

namespace shell {

namespace {

// With 900 wanted, an area of 768 gives 720, an area of 220 gives 200 and an area of 150 gives
// 150.
int fitted_side(int wanted, int area) {
  if (area <= 0) return wanted;
  // A tiny work area still leaves the window a usable side.
  const int room = std::max(area - kWorkAreaMargin, std::min(area, 200));
  return std::min(wanted, room);
}

std::optional<int> fitted_min(std::optional<int> min, int side) {
  if (!min) return min;
  return std::min(*min, side);
}

}  // namespace

FittedSize fit_to_work_area(int width, int height, std::optional<int> min_width,
                            std::optional<int> min_height, int area_width, int area_height) {
  FittedSize f;
  f.width = fitted_side(width, area_width);
  f.height = fitted_side(height, area_height);
  f.min_width = fitted_min(min_width, f.width);
  f.min_height = fitted_min(min_height, f.height);
  return f;
}

}  // namespace shell
