/*
 * Checks that parse_launch takes out an exact --automation and switches the mode, while the
 * program name and similar flags stay untouched, even when the program name is itself
 * "--automation".
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ParseLaunch, AutomationIsConsumedAndEverythingElseKept) {
  struct Case {
    std::vector<std::string> argv;
    shell::InstanceMode mode;
    std::vector<std::string> args;
  } cases[] = {
      {{"quillon"}, shell::InstanceMode::unique, {"quillon"}},
      {{"quillon", "--automation"}, shell::InstanceMode::automation, {"quillon"}},
      {{"quillon", "quillon://now", "--x"},
       shell::InstanceMode::unique,
       {"quillon", "quillon://now", "--x"}},
      {{"--automation", "--automation-x"},
       shell::InstanceMode::unique,
       {"--automation", "--automation-x"}},
  };
  for (auto& c : cases) {
    std::vector<char*> argv;
    // These pointers reach into the case's own strings, which outlive the call.
    for (auto& a : c.argv) argv.push_back(a.data());
    auto o = app::parse_launch(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_EQ(o.args, c.args);
  }
}

}  // namespace
