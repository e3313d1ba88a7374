#include "desktop_attention/clean_text.hpp"

#include "core/encoding.hpp"

namespace device {
namespace {

// Decodes the code point at `i` of well-formed UTF-8 and moves past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t cp = len == 1   ? lead
                : len == 2 ? (lead & 0x1F)
                : len == 3 ? (lead & 0x0F)
                           : (lead & 0x07);
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

bool is_control(char32_t cp) {
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
}

// The Unicode White_Space property.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::optional<std::string> clean_text(std::string_view text, std::size_t max) {
  const std::string valid = core::encoding::utf8_lossy(text);
  const std::string_view s = valid;
  std::string out;
  std::size_t kept = 0;
  // A run of white space is written only once a visible character follows
  // it, so the ends never keep one; the cut may still land after it.
  bool gap = false;
  for (std::size_t i = 0; i < s.size() && kept < max;) {
    const std::size_t at = i;
    const char32_t cp = next_code_point(s, i);
    if (is_control(cp) || is_white_space(cp)) {
      gap = !out.empty();
      continue;
    }
    if (gap) {
      out.push_back(' ');
      gap = false;
      if (++kept == max) break;
    }
    out.append(s.substr(at, i - at));
    ++kept;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace device
