// Misusing a result is caught in every build, the release build included:
// taking the value of a failed result, or the error of a successful one,
// ends the process with a line saying what was taken, never with an
// exception that a caller could swallow.
#include "core/result.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

core::Result<int> failed() {
  return core::Err("agent a1 is not connected");
}

TEST(Result, CheckedUseReadsTheValueOrTheError) {
  core::Result<int> ok = 3;
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 3);
  EXPECT_EQ(ok.value_or(7), 3);
  auto bad = failed();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "agent a1 is not connected");
  EXPECT_EQ(bad.value_or(7), 7);
  core::Result<std::unique_ptr<int>> moved = std::make_unique<int>(5);
  EXPECT_EQ(*std::move(moved).value(), 5);
}

TEST(ResultDeathTest, TheValueOfAFailedResultEndsTheProcessClearly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* said = "quillon: the value of a failed result was taken: agent a1 is not connected";
  EXPECT_DEATH((void)failed().value(), said);
  EXPECT_DEATH((void)*failed(), said);
  EXPECT_DEATH(
      {
        const auto bad = failed();
        (void)bad.value();
      },
      said);
  EXPECT_DEATH(
      {
        core::Result<std::string> bad = core::Err("x");
        (void)bad->size();
      },
      "the value of a failed result was taken: x");
  // A richer error type still says what was taken.
  struct Code {
    int code;
  };
  using Coded = core::Result<int, Code>;
  EXPECT_DEATH(
      {
        Coded bad = core::ErrOf(Code{7});
        (void)bad.value();
      },
      "the value of a failed result was taken");
}

TEST(ResultDeathTest, TheErrorOfASuccessfulResultEndsTheProcessClearly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* said = "quillon: the error of a successful result was taken";
  EXPECT_DEATH(
      {
        core::Result<int> ok = 1;
        (void)ok.error();
      },
      said);
  EXPECT_DEATH(
      {
        core::Status fine;
        (void)fine.error();
      },
      said);
}

}  // namespace
