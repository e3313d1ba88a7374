#include "update/version.hpp"

#include <gtest/gtest.h>

namespace {

using update::Version;

Version v(const char* text) {
  auto parsed = Version::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : Version{};
}

struct Ordered {
  const char* lower;
  const char* higher;
};

class VersionOrder : public ::testing::TestWithParam<Ordered> {};

TEST_P(VersionOrder, LowerSortsBelowHigher) {
  const auto& c = GetParam();
  EXPECT_TRUE(update::compare(v(c.lower), v(c.higher)) < 0) << c.lower << " < " << c.higher;
  EXPECT_TRUE(update::compare(v(c.higher), v(c.lower)) > 0);
  EXPECT_TRUE(update::newer(v(c.higher), v(c.lower)));
  EXPECT_FALSE(update::newer(v(c.lower), v(c.higher)));
}

// The precedence chain of semantic versioning, plus numeric fields that a
// text comparison would get wrong.
INSTANTIATE_TEST_SUITE_P(Table, VersionOrder,
                         ::testing::Values(Ordered{"1.0.0-alpha", "1.0.0-alpha.1"},
                                           Ordered{"1.0.0-alpha.1", "1.0.0-alpha.beta"},
                                           Ordered{"1.0.0-alpha.beta", "1.0.0-beta"},
                                           Ordered{"1.0.0-beta", "1.0.0-beta.2"},
                                           Ordered{"1.0.0-beta.2", "1.0.0-beta.11"},
                                           Ordered{"1.0.0-beta.11", "1.0.0-rc.1"},
                                           Ordered{"1.0.0-rc.1", "1.0.0"},
                                           Ordered{"1.0.0", "1.0.1"}, Ordered{"0.8.146", "0.9.0"},
                                           Ordered{"0.9.9", "0.10.0"}, Ordered{"1.9.0", "10.0.0"},
                                           Ordered{"1.0.0-9", "1.0.0-a"},
                                           Ordered{"1.0.0-1", "1.0.0-1.0"}));

TEST(Version, BuildMetadataDoesNotOrder) {
  EXPECT_TRUE(update::compare(v("1.2.3+abc"), v("1.2.3+zzz")) == 0);
  EXPECT_TRUE(update::compare(v("1.2.3+abc"), v("1.2.3")) == 0);
  EXPECT_FALSE(update::newer(v("1.2.3+2"), v("1.2.3+1")));
  EXPECT_EQ(v("1.2.3-rc.1+b.7").to_string(), "1.2.3-rc.1+b.7");
  EXPECT_EQ(v("v2.0.0").to_string(), "2.0.0");
}

TEST(Version, RefusesMalformedTexts) {
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                          "1.2.3+", "1.2.x", "1.2.3-é", " 1.2.3"}) {
    EXPECT_FALSE(Version::parse(bad).ok()) << bad;
  }
}

}  // namespace
