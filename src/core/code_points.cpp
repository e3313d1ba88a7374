/*
 * Steps through UTF-8 text and classifies what it finds: a caller loops on `next` while `i` is
 * below the size, as `s[i]` is read unchecked, and may pass each code point to the two stateless
 * predicates.
 */
#include "core/code_points.hpp"

namespace core::code_points {

char32_t next(std::string_view s, std::size_t& i, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    len = 1;
    ++i;
    return 0xFFFD;
  }
  // Keeps the lead byte's payload bits, to which each later byte adds six: C3 A9 gives (3 << 6) |
  // 0x29 = U+00E9.
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

bool is_control(char32_t cp) {
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace core::code_points
