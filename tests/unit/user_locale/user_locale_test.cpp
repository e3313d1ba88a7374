// The user's time zone and language tag as they travel to agents.
#include "user_locale/user_locale.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Rows sit on both sides of the limits: four subtags pass and five fail, and a later subtag passes
// with eight characters but fails with nine or with one. Outer blanks are trimmed, letter case is
// kept as given, and a line break inside the text refuses the whole tag.
TEST(LocaleTag, Table) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"en", "en"},
      {"EN-us", "EN-us"},
      {"zh-Hant-TW", "zh-Hant-TW"},
      {"de-CH-1996", "de-CH-1996"},
      {"  fr-CA \t", "fr-CA"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"e", std::nullopt},
      {"english", std::nullopt},
      {"en_US", std::nullopt},
      {"en-", std::nullopt},
      {"-en", std::nullopt},
      {"en--US", std::nullopt},
      {"e1", std::nullopt},
      {"en-US-posix-abcd", "en-US-posix-abcd"},
      {"en-US-posix-abcd-efgh", std::nullopt},
      {"en-abcdefghi", std::nullopt},
      {"en-a", std::nullopt},
      {"abc-abcdefgh-abcdefgh-abcdefgh", "abc-abcdefgh-abcdefgh-abcdefgh"},
      {"en-US\r\nX: 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(user_locale::valid_locale_tag(c.in), c.out) << c.in;
  // 36 bytes of otherwise valid subtags.
  EXPECT_FALSE(user_locale::valid_locale_tag("abc-abcdefgh-abcdefgh-abcdefgh-abcd"));
}

TEST(TimeZone, LookupPrefersTzAndRefusesOddNames) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the text getenv pointed to. After this, the old pointer
  // serves just to tell an unset TZ from an empty one.
  const std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  EXPECT_EQ(user_locale::lookup_time_zone(), "Europe/Berlin");
  setenv("TZ", ":America/New_York", 1);
  EXPECT_EQ(user_locale::lookup_time_zone(), "America/New_York");
  setenv("TZ", "/usr/share/zoneinfo/Asia/Tokyo", 1);
  EXPECT_EQ(user_locale::lookup_time_zone(), "Asia/Tokyo");
  setenv("TZ", "Evil\r\nX-Injected: 1", 1);
  auto odd = user_locale::lookup_time_zone();
  // Falling back to another source or finding no zone both pass; what must not come through is the
  // line break.
  if (odd) {
    EXPECT_EQ(odd->find('\n'), std::string::npos);
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
}

}  // namespace
