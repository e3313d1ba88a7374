#include "shell/window_keys.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {

using shell::WindowKey;

TEST(WindowKeys, CtrlQQuitsAndCtrlWClosesOnlyASecondaryWindow) {
  const auto ctrl = GDK_CONTROL_MASK;
  // Lock keys and pointer buttons ride along in the state and change nothing.
  const auto ctrl_locked = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_LOCK_MASK |
                                                        GDK_MOD2_MASK | GDK_BUTTON1_MASK);
  struct Case {
    guint keyval;
    GdkModifierType state;
    bool main_window;
    WindowKey expected;
  } cases[] = {
      {GDK_KEY_q, ctrl, true, WindowKey::quit},
      {GDK_KEY_q, ctrl, false, WindowKey::quit},
      {GDK_KEY_Q, ctrl_locked, true, WindowKey::quit},
      {GDK_KEY_w, ctrl, false, WindowKey::close},
      {GDK_KEY_W, ctrl_locked, false, WindowKey::close},
      // Closing the main window would end the program: Ctrl+Q says that.
      {GDK_KEY_w, ctrl, true, WindowKey::none},
      {GDK_KEY_q, static_cast<GdkModifierType>(0), true, WindowKey::none},
      {GDK_KEY_w, static_cast<GdkModifierType>(0), false, WindowKey::none},
      {GDK_KEY_q, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK), true,
       WindowKey::none},
      {GDK_KEY_w, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_MOD1_MASK), false,
       WindowKey::none},
      {GDK_KEY_q, GDK_MOD1_MASK, true, WindowKey::none},
      {GDK_KEY_e, ctrl, false, WindowKey::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::window_key(c.keyval, c.state, c.main_window), c.expected)
        << gdk_keyval_name(c.keyval) << " state " << c.state << (c.main_window ? " main" : "");
}

TEST(ReturnedKeys, OnlyTheSecondSightingOfOneEventIsReturned) {
  shell::ReturnedKeys keys;
  EXPECT_FALSE(keys.returned(100, GDK_KEY_q, GDK_CONTROL_MASK));  // on its way to the page
  EXPECT_TRUE(keys.returned(100, GDK_KEY_q, GDK_CONTROL_MASK));   // the page left it
  EXPECT_FALSE(keys.returned(100, GDK_KEY_q, GDK_CONTROL_MASK));  // not twice
  // A key the page took never comes back; the next one starts afresh.
  EXPECT_FALSE(keys.returned(200, GDK_KEY_w, GDK_CONTROL_MASK));
  EXPECT_FALSE(keys.returned(300, GDK_KEY_w, GDK_CONTROL_MASK));
  EXPECT_TRUE(keys.returned(300, GDK_KEY_w, GDK_CONTROL_MASK));
  EXPECT_FALSE(keys.returned(400, GDK_KEY_w, GDK_CONTROL_MASK));
  EXPECT_FALSE(keys.returned(400, GDK_KEY_w, GDK_CONTROL_MASK | GDK_SHIFT_MASK));
}

}  // namespace
