#pragma once
// The home-screen widget's data as the device plug-in stores it: whatever
// the page sends is checked and rewritten into a bounded record of up to
// three Agents with their status lines and waiting decisions, and the total.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace device {

inline constexpr std::size_t kWidgetSnapshotMaxBytes = 16384;
inline constexpr std::size_t kWidgetRowsKept = 3;
inline constexpr std::size_t kWidgetRowsLookedAt = 50;
inline constexpr std::size_t kWidgetAgentChars = 40;
inline constexpr std::size_t kWidgetStatusChars = 80;
inline constexpr std::uint64_t kWidgetRowNeedsYouCap = 999;
inline constexpr std::uint64_t kWidgetNeedsYouCap = 9999;

// {"needsYou":N,"rows":[{"agent":…,"needsYou":N,"status":…}…],"updatedAt":N}
// written compactly, or one of "Widget snapshot is too large", "… is not
// JSON", "… must be an object", "… needs rows", checked in that order.
// The length is checked before anything is parsed.
core::Result<std::string> normalize_widget_snapshot(std::string_view json);

}  // namespace device
