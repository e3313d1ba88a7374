// The text helpers: both trims at their edges (ASCII and Unicode white
// space, malformed bytes, nothing but space), the blank-text filter, and JSON
// written without a way to fail.
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json_text.hpp"

namespace {

using core::text::trim;
using core::text::trim_white_space;

TEST(Trim, AsciiWhiteSpaceAtEitherEnd) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\r\na\tb\n", "a\tb"},
      {"x", "x"},
      {"\u00a0x\u00a0", "\u00a0x\u00a0"},  // no-break space is not ASCII space
      {std::string("\0x\0", 3), std::string("\0x\0", 3)},
  };
  for (const auto& k : cases) EXPECT_EQ(trim(k.in), k.out) << k.in;
}

TEST(Trim, UnicodeWhiteSpaceAtEitherEnd) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {" \u00a0\u3000\u2028\u0085 ", ""},
      {"\u2003Ada Lovelace\u00a0\n", "Ada Lovelace"},
      {"a\u3000b", "a\u3000b"},
      {"\u200bx", "\u200bx"},  // zero-width space is not White_Space
      {"\u00a0\u3000 a b\u2029\u0085", "a b"},
      {"\u200ba\u200b", "\u200ba\u200b"},
      {" \t\r\n\xE2\x80\xA8x y\xE3\x80\x80\xC2\x85", "x y"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"   ", ""},
      {"\ufeffx\ufeff", "\ufeffx\ufeff"},
      {"  \xff  ", "\xff"},       // a byte that is no UTF-8 stays, as text
      {" \xe3\x80", "\xe3\x80"},  // a cut-off sequence too
      {"é ", "é"},
  };
  for (const auto& k : cases) EXPECT_EQ(trim_white_space(k.in), k.out) << k.in;
}

TEST(Trim, ACharacterClassOfTheCallersOwn) {
  auto dash = [](char32_t c) { return c == '-' || c == 0x2014; };
  EXPECT_EQ(core::text::trim_if("—-a-b—", +dash), "a-b");
  EXPECT_EQ(core::text::trim_if("--", +dash), "");
}

TEST(NonEmpty, BlankTextIsNone) {
  using O = std::optional<std::string>;
  EXPECT_EQ(core::text::non_empty(std::nullopt), std::nullopt);
  for (O blank : {O(""), O(" "), O(" \t\n\r "), O("\u00a0\u3000\u2028")}) {
    EXPECT_EQ(core::text::non_empty(blank), std::nullopt) << *blank;
    EXPECT_TRUE(core::text::blank(*blank)) << *blank;
  }
  for (O kept : {O(" a "), O("x"), O("\t-\t"), O("\xff")}) {
    EXPECT_EQ(core::text::non_empty(kept), kept) << *kept;
    EXPECT_FALSE(core::text::blank(*kept)) << *kept;
  }
}

TEST(JsonText, WritesCompactlyAndNeverThrowsOnBytesThatAreNoUtf8) {
  core::json::Json sorted = {{"b", 1}, {"a", "x\xff"}};
  EXPECT_EQ(core::json::dump(sorted), "{\"a\":\"x\xEF\xBF\xBD\",\"b\":1}");
  core::json::OrderedJson ordered = core::json::OrderedJson::object();
  ordered["z"] = nullptr;
  ordered["a"] = {1.0, "\xc3"};
  EXPECT_EQ(core::json::dump(ordered), "{\"z\":null,\"a\":[1.0,\"\xEF\xBF\xBD\"]}");
}

}  // namespace
