/*
 * Checks a glob matcher with a table of patterns and texts, then with malformed classes and a
 * pattern heavy in stars. A pattern is compiled once and then matched, and compile can fail, so
 * the tests that match assert ok() before they dereference the result.
 */
#include "permissions/glob.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace permissions {
namespace {

TEST(Glob, MatchesTheWholeTextCaseSensitively) {
  struct Case {
    std::string pattern, text;
    bool matches;
  };
  // For `*aab` against `aaaab` the star must take two letters: a matcher that settles on the first
  // `aa` finds an `a` where it needs the `b`.
  const std::vector<Case> cases = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "Main", false},
      {"desktop-*", "desktop-", true},
      {"desktop-*", "desktop-a/b/c", true},
      {"desktop-*", "Desktop-a", false},
      {"desktop-*", "desktop", false},
      {"https://*", "https://", true},
      {"https://*", "HTTPS://a", false},
      {"*", "", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyycd", false},
      {"a**b", "ab", true},
      {"*aab", "aaaab", true},
      {"?", "", false},
      {"a?c", "abc", true},
      {"a?c", "a/c", true},
      {"[ab]x", "bx", true},
      {"[ab]x", "cx", false},
      {"[!ab]x", "cx", true},
      {"[a-c]", "b", true},
      {"[a-c]", "d", false},
      {"[]]", "]", true},
      {"", "", true},
      {"", "a", false},
  };
  for (const Case& c : cases) {
    auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob.ok()) << c.pattern;
    EXPECT_EQ(glob->matches(c.text), c.matches) << c.pattern << " vs " << c.text;
  }
}

TEST(Glob, RejectsAnUnterminatedClass) {
  EXPECT_FALSE(Glob::compile("[ab").ok());
  EXPECT_FALSE(Glob::compile("[").ok());
  // This class is closed; it is the range running backwards that makes compile fail.
  EXPECT_FALSE(Glob::compile("[z-a]").ok());
}

TEST(Glob, StaysLinearOnPathologicalInput) {
  // The text holds no `b`, so a matcher that retried every split among the stars would take far
  // too long to say no.
  auto glob = Glob::compile("*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(glob.ok());
  EXPECT_FALSE(glob->matches(std::string(5000, 'a')));
}

}  // namespace
}  // namespace permissions
