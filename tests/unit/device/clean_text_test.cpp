/*
 * Checks the text cleaner through one table of inputs, limits and wanted results, each row running
 * as a test of its own. The rows pin that runs of white space and control characters become one
 * space, that the limit counts characters and not bytes, and that a text with nothing left gives
 * no value.
 */
#include "device/clean_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Case {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold just
  // letters, digits and underscores.
  const char* name;
  std::string text;
  std::size_t max;
  std::optional<std::string> want;
};

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

class CleanText : public testing::TestWithParam<Case> {};

TEST_P(CleanText, Cleans) {
  const Case& c = GetParam();
  EXPECT_EQ(device::clean_text(c.text, c.max), c.want);
}

// A gap is written only once another character follows it: "ab cd" cut at 3 keeps its space, "ab
// " does not.
INSTANTIATE_TEST_SUITE_P(
    Table, CleanText,
    testing::Values(
        Case{"controls_and_runs", "  a\tb\ac  ", 10, "a b c"},
        Case{"cut_after_a_gap_keeps_the_space", "ab cd", 3, "ab "},
        Case{"cut_inside_a_word", "abcdef", 4, "abcd"},
        Case{"only_spaces_and_controls", " \t\r\n\x01\x1f\x7f ", 160, std::nullopt},
        Case{"empty", "", 160, std::nullopt}, Case{"limit_zero", "abc", 0, std::nullopt},
        Case{"exactly_the_limit", "abc", 3, "abc"},
        Case{"line_breaks_inside", "one\r\n\r\ntwo\nthree", 160, "one two three"},
        Case{"c1_controls_become_spaces", "a\u0085b\u009bc", 160, "a b c"},
        Case{"unicode_spaces_collapse", "\u3000a\u00a0\u2003\u202fb\u2028", 160, "a b"},
        Case{"accented_letters_count_as_one", "\u00e9\u00e8\u00ea\u00eb\u00e0", 3,
             "\u00e9\u00e8\u00ea"},
        Case{"four_byte_characters", "\U0001F600\U0001F601\U0001F602", 2, "\U0001F600\U0001F601"},
        Case{"characters_not_bytes_at_160", repeat("\u00e9", 200), 160, repeat("\u00e9", 160)},
        Case{"long_reason_cut_at_160", repeat("x ", 100), 160, repeat("x ", 80)},
        Case{"trailing_gap_never_written", "ab   ", 3, "ab"},
        Case{"bytes_that_are_not_utf8",
             "a\xff"
             "b",
             160,
             "a\ufffd"
             "b"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
