/*
 * Reads the page's width and height and turns them into window hints, refusing a wrong shape but
 * quietly dropping unusable sizes.
 */
#include "desktop_window/style.hpp"

#include <string>

namespace desktop_window {

bool is_desktop_window(std::string_view label) {
  return label.starts_with("desktop-");
}

core::Result<Aspect> read_aspect(const core::json::Node& node) {
  auto list = core::json::as_list(node);
  if (!list || (*list)->size() != 2)
    return core::Err(std::string("expected null or an array of two numbers, width and height"));
  auto width = core::json::as_f64((**list)[0]);
  if (!width) return core::Err("the width: " + width.error());
  auto height = core::json::as_f64((**list)[1]);
  if (!height) return core::Err("the height: " + height.error());
  return Aspect{*width, *height};
}

GeometryHints hints_for(const std::optional<Aspect>& aspect) {
  GeometryHints hints;
  // 16 by 9 gives about 1.78. A zero, negative or NaN side fails the comparison, so the default
  // hints stay and nothing is divided by zero.
  if (aspect && aspect->width > 0 && aspect->height > 0) {
    hints.aspect = aspect->width / aspect->height;
    hints.fixed_aspect = true;
  }
  return hints;
}

}  // namespace desktop_window
