#include "device/clean_text.hpp"

#include "core/code_points.hpp"
#include "core/encoding.hpp"

namespace device {
namespace {

using core::code_points::is_control;
using core::code_points::is_white_space;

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
    std::size_t len = 0;
    const char32_t cp = core::code_points::next(s, i, len);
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
