/*
 * Narrows views without copying, so a trimmed result points into the caller's text and must not
 * outlive it.
 */
#include "core/text.hpp"

#include "core/code_points.hpp"

namespace core::text {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

std::string_view trim_if(std::string_view s, bool (*is_space)(char32_t)) {
  // `start` at s.size() means nothing but space so far. For " a b " the scan sets start to 1 and
  // moves end to 2, then 4, which keeps the inner space and gives "a b".
  std::size_t start = s.size();
  std::size_t end = 0;
  for (std::size_t i = 0, len = 0; i < s.size();) {
    const std::size_t at = i;
    if (is_space(code_points::next(s, i, len))) continue;
    if (start == s.size()) start = at;
    end = i;
  }
  if (start == s.size()) return {};
  return s.substr(start, end - start);
}

std::string_view trim_white_space(std::string_view s) {
  return trim_if(s, code_points::is_white_space);
}

bool blank(std::string_view s) {
  return trim_white_space(s).empty();
}

std::optional<std::string> non_empty(std::optional<std::string> value) {
  if (!value || blank(*value)) return std::nullopt;
  return value;
}

}  // namespace core::text
