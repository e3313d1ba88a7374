#include "manifest/default_icon.hpp"

#include <array>

namespace manifest {
namespace {

constexpr std::uint32_t kSize = kDefaultIconSize;

// A teal ring, open to the right like a "C", on a deep ink square. Drawn at
// compile time with integer distances so the picture is plain static data.
constexpr std::array<std::uint8_t, kSize * kSize * 4> draw() {
  std::array<std::uint8_t, kSize * kSize * 4> px{};
  for (std::uint32_t y = 0; y < kSize; ++y) {
    for (std::uint32_t x = 0; x < kSize; ++x) {
      // Pixel centres relative to the picture centre, in half pixels.
      int dx = static_cast<int>(2 * x + 1) - static_cast<int>(kSize);
      int dy = static_cast<int>(2 * y + 1) - static_cast<int>(kSize);
      int d2 = dx * dx + dy * dy;
      bool ring = d2 >= 14 * 14 && d2 <= 24 * 24;
      bool gap = dx > 0 && dy > -10 && dy < 10;
      std::uint8_t r = 0x14, g = 0x1a, b = 0x2e;  // ink
      if (ring && !gap) {
        r = 0x2d, g = 0xd4, b = 0xbf;  // teal
      } else if (d2 <= 5 * 5) {
        r = 0xf5, g = 0xf7, b = 0xfa;  // the dot in the middle
      }
      std::size_t i = (y * kSize + x) * 4;
      px[i] = r;
      px[i + 1] = g;
      px[i + 2] = b;
      px[i + 3] = 255;
    }
  }
  return px;
}

constexpr auto kPixels = draw();

}  // namespace

std::span<const std::uint8_t> default_icon_rgba() {
  return kPixels;
}

}  // namespace manifest
