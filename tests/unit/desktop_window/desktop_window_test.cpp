/*
 * Pins which window names count as owned: any that start with "desktop-", even with nothing after
 * the hyphen, and exactly "agent-ghost".
 */
#include "desktop_window/desktop_window.hpp"

#include <gtest/gtest.h>

namespace {

TEST(OwnedWindows, DesktopWindowsAndTheGhostBelongToMain) {
  for (const char* owned : {"desktop-", "desktop-agent-7", "agent-ghost"})
    EXPECT_TRUE(desktop_window::is_owned_window(owned)) << owned;
  for (const char* other : {"main", "desktop", "Desktop-1", "agent-ghost-2", "x-desktop-1", ""})
    EXPECT_FALSE(desktop_window::is_owned_window(other)) << other;
}

}  // namespace
