#include "app/deep_link.hpp"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

TEST(DeepLinkArgs, KeepsOnlyProgramLinksInOrder) {
  struct Case {
    Args in;
    Args out;
  } cases[] = {
      {{"/usr/bin/quillon", "quillon://now", "--x"}, {"quillon://now"}},
      {{"quillon://", "QUILLON://now", "Quillon://a"}, {"quillon://"}},
      {{"quillon://b", "x", "quillon://a"}, {"quillon://b", "quillon://a"}},
      {{" quillon://lead-space", "quillon:/one-slash", "quillon:"}, {}},
      {{}, {}},
  };
  for (auto& c : cases) {
    // The filter works in place, so each case hands it a copy.
    Args args = c.in;
    app::deep_link_args(args);
    EXPECT_EQ(args, c.out);
  }
}

}  // namespace
