/*
 * Checks which strings pass as event names, and how the registry uses view, event name and handler
 * id to decide which views an event reaches. A view stays a listener until its last handler for
 * that name goes.
 */
#include "shell/events.hpp"

#include <gtest/gtest.h>

namespace {

TEST(EventNames, LettersDigitsAndFourMarks) {
  for (const char* ok : {"single-instance://urls", "a2a://stream", "agent-ghost", "x_y", "A9"})
    EXPECT_TRUE(shell::valid_event_name(ok)) << ok;
  // The empty name is refused, and so are letters outside ASCII.
  for (const char* bad : {"", "a b", "a.b", "ü", "a\n", "a?b"})
    EXPECT_FALSE(shell::valid_event_name(bad)) << bad;
}

TEST(EventRegistry, DeliversOnlyToViewsThatListen) {
  shell::EventRegistry r;
  r.listen(1, "e", 10);
  r.listen(3, "e", 11);
  r.listen(2, "other", 12);
  EXPECT_EQ(r.listeners({1, 2, 3}, "e"), (std::vector<shell::ViewId>{1, 3}));
  EXPECT_EQ(r.listeners({1, 2, 3}, "none"), std::vector<shell::ViewId>{});
}

TEST(EventRegistry, UnlistenRemovesOneHandlerAndForgetRemovesAView) {
  shell::EventRegistry r;
  r.listen(1, "e", 10);
  r.listen(1, "e", 11);
  EXPECT_TRUE(r.unlisten(1, "e", 10));
  EXPECT_TRUE(r.listens(1, "e"));  // handler 11 is still there
  EXPECT_FALSE(r.unlisten(1, "e", 10));
  EXPECT_TRUE(r.unlisten(1, "e", 11));
  EXPECT_FALSE(r.listens(1, "e"));
  r.listen(2, "e", 1);
  r.forget(2);
  EXPECT_FALSE(r.listens(2, "e"));
  // Unlistening for a view never seen just answers false.
  EXPECT_FALSE(r.unlisten(9, "e", 1));
}

}  // namespace
