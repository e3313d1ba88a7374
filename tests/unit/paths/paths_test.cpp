/*
 * Checks where the configuration and log directories are placed, with environment variables that
 * the tests set themselves. A test takes an EnvGuard for a variable before changing it, so the
 * environment is put back when the test ends, even after a failed ASSERT.
 */
#include "paths/paths.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

struct EnvGuard {
  std::string name;
  // Empty means the variable was unset, which the destructor restores with unsetenv and not with
  // an empty value.
  std::optional<std::string> old;
  explicit EnvGuard(std::string n) : name(std::move(n)) {
    if (const char* v = getenv(name.c_str())) old = v;
  }
  ~EnvGuard() {
    if (old)
      setenv(name.c_str(), old->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

TEST(ConfigDir, FollowsTheXdgRule) {
  EnvGuard xdg("XDG_CONFIG_HOME"), home("HOME");
  setenv("HOME", "/home/u", 1);
  // The XDG value counts when it is an absolute path; unset, relative and empty all fall back to
  // .config under HOME.
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* expected;
  } cases[] = {
      {"/x/conf", "/x/conf/ai.corvane.quillon"},
      {nullptr, "/home/u/.config/ai.corvane.quillon"},
      {"relative/conf", "/home/u/.config/ai.corvane.quillon"},
      {"", "/home/u/.config/ai.corvane.quillon"},
  };
  for (const auto& c : cases) {
    if (c.xdg)
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    auto dir = paths::config_dir("ai.corvane.quillon");
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(dir->string(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    EXPECT_EQ(paths::config_dir()->string(), c.expected);
  }
}

TEST(ConfigDir, DoesNotCreateTheDirectory) {
  EnvGuard xdg("XDG_CONFIG_HOME");
  auto root =
      std::filesystem::temp_directory_path() / ("quillon-paths-" + std::to_string(getpid()));
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  auto dir = paths::config_dir("ai.corvane.quillon");
  ASSERT_TRUE(dir.ok());
  EXPECT_FALSE(std::filesystem::exists(*dir));
}

TEST(LogDir, IsTheDataDirectorysLogsFolder) {
  EnvGuard xdg("XDG_DATA_HOME");
  setenv("XDG_DATA_HOME", "/d", 1);
  EXPECT_EQ(paths::log_dir()->string(), "/d/ai.corvane.quillon/logs");
}

}  // namespace
