/*
 * Checks that version texts parse and print back unchanged, and that malformed ones are refused as
 * a whole.
 */
#include "manifest/semver.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SemVer, ParsesAndPrintsBack) {
  for (const char* text : {"0.8.146", "1.2.3-rc.1", "1.2.3+build.5", "10.0.0-alpha-1+x.y"}) {
    auto v = manifest::SemVer::parse(text);
    ASSERT_TRUE(v.ok()) << text;
    EXPECT_EQ(v->to_string(), text);
  }
  auto v = manifest::SemVer::parse("0.8.146");
  EXPECT_EQ(*v, (manifest::SemVer{0, 8, 146, "", ""}));
}

TEST(SemVer, RejectsMalformedTexts) {
  // `01.2.3` fails for its leading zero, `1.2.3-` for its empty pre-release part.
  for (const char* text : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+", "1..3",
                           "1.2.3-a..b", " 1.2.3", "-1.2.3"}) {
    EXPECT_FALSE(manifest::SemVer::parse(text).ok()) << text;
  }
}

}  // namespace
