#pragma once
// Reading UTF-8 text one code point at a time, and the two character classes
// the text cleaners need.
#include <cstddef>
#include <string_view>

namespace core::code_points {

// Decodes the code point at `i` and moves `i` past it, setting `len` to the
// bytes it took; a malformed or cut-off byte counts as one character of its
// own (U+FFFD).
char32_t next(std::string_view s, std::size_t& i, std::size_t& len);

// C0 and C1 control characters, DEL included.
bool is_control(char32_t cp);

// The Unicode White_Space property.
bool is_white_space(char32_t cp);

}  // namespace core::code_points
