#pragma once
// A popped-out desktop window restyling itself: the geometry hints that keep
// it at least 200 × 120 and, while it shows a screen, at that screen's aspect.
#include <optional>
#include <string_view>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace desktop_window {

inline constexpr std::string_view kNotADesktopWindow =
    "only a popped-out desktop window can restyle itself";
inline constexpr int kMinWidth = 200;
inline constexpr int kMinHeight = 120;

// Whether `label` names a desktop window: "desktop-" and whatever follows.
bool is_desktop_window(std::string_view label);

struct Aspect {
  double width = 0;
  double height = 0;
};

// The page's `aspect`: an array of exactly two numbers, width then height.
core::Result<Aspect> read_aspect(const core::json::Node& node);

struct GeometryHints {
  int min_width = kMinWidth;
  int min_height = kMinHeight;
  // Width ÷ height; 0 with no aspect constraint.
  double aspect = 0;
  bool fixed_aspect = false;
  bool operator==(const GeometryHints&) const = default;
};

// The minimum size always; the aspect only when both sides are above 0, so a
// call without one lifts an earlier aspect but keeps the minimum size.
GeometryHints hints_for(const std::optional<Aspect>& aspect);

}  // namespace desktop_window
