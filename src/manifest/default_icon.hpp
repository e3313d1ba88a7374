#pragma once
// The default window icon: a 32 × 32 RGBA picture in static storage.
#include <cstdint>
#include <span>

namespace manifest {

inline constexpr std::uint32_t kDefaultIconSize = 32;

// 32 rows of 32 pixels, red-green-blue-alpha, every alpha 255.
std::span<const std::uint8_t> default_icon_rgba();

}  // namespace manifest
