// The attention commands as the dispatcher runs them, without an
// application: argument refusals, the owner check's answers, and what the
// badge and focus say when there is no window to ask.
#include "desktop_attention/commands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dispatch/reply_probe.hpp"
#include "dispatch/run.hpp"

namespace {

using nlohmann::json;

// Runs one command with a null application and gives back the body of its first answer. The wait
// covers commands that answer after the dispatcher has returned. With no answer the result is
// empty, so body(0) is not read out of range and the caller's comparison fails instead.
std::string run_and_wait(const char* command, json args) {
  probe::Answers answers;
  auto inv = probe::call(answers, command, std::move(args));
  EXPECT_TRUE(dispatch::run(desktop_attention::commands(), nullptr, inv));
  EXPECT_TRUE(answers.wait(1));
  return answers.count() ? answers.body(0) : "";
}

// A reason made only of spaces, control characters or Unicode blanks such as U+00A0 and U+3000
// counts as empty. A single full stop between spaces is enough to be visible, and 500 characters
// are not refused for their length.
TEST(OwnerAuth, NothingVisibleIsDeniedAnythingElseIsUnavailable) {
  struct Case {
    std::string reason;
    std::string_view want;
  } cases[] = {
      {"", "denied"},
      {"   ", "denied"},
      {"\t\r\n\x07\x1b", "denied"},
      {"\u00a0\u3000", "denied"},
      {"Approve: Team lunch", "unavailable"},
      {"  .  ", "unavailable"},
      {std::string(500, 'x'), "unavailable"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(desktop_attention::owner_auth(c.reason), c.want) << c.reason;
}

TEST(AttentionCommands, AuthenticateAnswersAsJsonText) {
  // The reason mixes a space, a tab and a control character, so the denial shows that blanks are
  // judged after JSON parsing too. The expected text keeps its quotes because the body is JSON.
  EXPECT_EQ(run_and_wait("desktop_authenticate", {{"reason", " \t\x01 "}}), R"("denied")");
  EXPECT_EQ(run_and_wait("desktop_authenticate", {{"reason", "Approve: Team lunch"}}),
            R"("unavailable")");
}

TEST(AttentionCommands, AuthenticateNeedsItsReasonAsText) {
  EXPECT_EQ(
      run_and_wait("desktop_authenticate", json::object()),
      R"("invalid args `reason` for command `desktop_authenticate`: command desktop_authenticate missing required key reason")");
  // For a number in place of text just the start of the message is compared, as its tail depends
  // on how the conversion failed.
  EXPECT_NE(run_and_wait("desktop_authenticate", {{"reason", 3}})
                .find("invalid args `reason` for command `desktop_authenticate`"),
            std::string::npos);
}

TEST(AttentionCommands, BadgeRefusesCountsThatAreNotUnsigned32Bit) {
  // 4294967296 is 2^32, one above the largest count. The text "12" and the value true are refused
  // as well, so nothing is converted to a number on the way.
  const json refused[] = {-1, 1.5, 4294967296ULL, "12", true, nullptr, json::array()};
  for (const json& count : refused) {
    probe::Answers answers;
    auto inv = probe::call(answers, "desktop_set_badge", {{"count", count}});
    ASSERT_TRUE(dispatch::run(desktop_attention::commands(), nullptr, inv));
    // Synchronous: answered before the dispatcher returns.
    ASSERT_EQ(answers.count(), 1u) << count;
    EXPECT_EQ(
        answers.body(0).rfind(R"("invalid args `count` for command `desktop_set_badge`: )", 0), 0u)
        << count << " " << answers.body(0);
  }
  probe::Answers answers;
  auto missing = probe::call(answers, "desktop_set_badge", json::object());
  ASSERT_TRUE(dispatch::run(desktop_attention::commands(), nullptr, missing));
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_EQ(
      answers.body(0),
      R"("invalid args `count` for command `desktop_set_badge`: command desktop_set_badge missing required key count")");
}

TEST(AttentionCommands, BadgeWithoutAMainWindowIsFalse) {
  // Both ends of the range, 0 and 2^32 - 1, pass the argument check; the false comes from having
  // no window.
  for (const json& count : {json(0), json(12), json(4294967295ULL)}) {
    probe::Answers answers;
    auto inv = probe::call(answers, "desktop_set_badge", {{"count", count}});
    ASSERT_TRUE(dispatch::run(desktop_attention::commands(), nullptr, inv));
    ASSERT_EQ(answers.count(), 1u);
    EXPECT_EQ(answers.body(0), "false") << count;
  }
}

TEST(AttentionCommands, FocusWithoutWindowsIsFalse) {
  // An argument the command does not know is no reason to refuse it.
  EXPECT_EQ(run_and_wait("desktop_app_focused", {{"ignored", 1}}), "false");
}

}  // namespace
