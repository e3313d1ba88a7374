#pragma once
// Small text helpers every layer uses: trimming white space at both ends
// (ASCII or Unicode) and telling blank text from text with something in it.
#include <optional>
#include <string>
#include <string_view>

namespace core::text {

// `s` without ASCII white space (space, tab, line feed, vertical tab, form
// feed, carriage return) at either end.
std::string_view trim(std::string_view s);

// `s` without code points of `is_space` at either end. A byte that is no
// UTF-8 counts as a character that is not space.
std::string_view trim_if(std::string_view s, bool (*is_space)(char32_t));

// `s` without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view s);

// True when `s` holds nothing but Unicode White_Space (or nothing at all).
bool blank(std::string_view s);

// None for none or blank text; otherwise the text unchanged.
std::optional<std::string> non_empty(std::optional<std::string> value);

}  // namespace core::text
