// The `buttons` argument of the message dialog, read without a display.
#include "builtins/dialog_buttons.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DialogButtons, ReadsBothLabels) {
  // `extra` shows that a member the reader does not know is passed over and does not make the
  // whole argument fail.
  auto node = core::json::parse(R"({"ok":"Install","cancel":"Later","extra":1})");
  ASSERT_TRUE(node);
  auto buttons = builtins::read_message_buttons(*node);
  ASSERT_TRUE(buttons) << buttons.error();
  EXPECT_EQ(buttons->ok, "Install");
  EXPECT_EQ(buttons->cancel, "Later");
}

TEST(DialogButtons, RefusesIncompleteOrMistypedLabels) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Each label is required and must be a string. The array case shows that labels are found by
  // member name and not by position, even when two strings are given in the right order.
  for (const Case& c : std::vector<Case>{
           {R"({"cancel":"Later"})", "missing field `ok`"},
           {R"({"ok":"Install"})", "missing field `cancel`"},
           {R"({"ok":1,"cancel":"Later"})", "invalid type: integer `1`, expected a string"},
           {R"(["Install","Later"])", "invalid type: sequence, expected struct MessageButtons"},
       }) {
    auto node = core::json::parse(c.json);
    ASSERT_TRUE(node) << c.json;
    auto buttons = builtins::read_message_buttons(*node);
    ASSERT_FALSE(buttons) << c.json;
    // A substring search, so wording around the expected part of the message is left open.
    EXPECT_NE(buttons.error().find(c.error), std::string::npos) << buttons.error();
  }
}

}  // namespace
