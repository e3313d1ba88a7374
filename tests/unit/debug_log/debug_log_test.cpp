// How a call is named in the debug lines, and which call a thread serves.
#include "debug_log/debug_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Control bytes, DEL included, become ? so that a name stays on one line. A command is cut to 128
// characters and a page id to 64; an empty page id drops the bracketed part.
TEST(DebugLog, ACallIsNamedByItsNumberCommandAndCleanedPageId) {
  struct Case {
    std::string command;
    std::string page_id;
    std::string name;
  } cases[] = {
      {"agent_rename", "", "call 7 agent_rename"},
      {"agent_rename", "e2e-1", "call 7 agent_rename (page e2e-1)"},
      {"a\nb", "x\ry\x7fz", "call 7 a?b (page x?y?z)"},
      {"agent_rename", std::string(100, 'i'),
       "call 7 agent_rename (page " + std::string(64, 'i') + ")"},
      {std::string(200, 'c'), "", "call 7 " + std::string(128, 'c')},
  };
  for (const auto& k : cases) EXPECT_EQ(debug_log::call_name(7, k.command, k.page_id), k.name);
}

TEST(DebugLog, NumbersGoUp) {
  // Just the step is checked, as the first number depends on calls already counted in this
  // process.
  const auto first = debug_log::next_call();
  EXPECT_EQ(debug_log::next_call(), first + 1);
}

TEST(DebugLog, ScopesNestPerThread) {
  EXPECT_EQ(debug_log::current(), "");
  {
    debug_log::CallScope outer("call 1 a");
    {
      debug_log::CallScope inner("call 2 b");
      EXPECT_EQ(debug_log::current(), "call 2 b");
      // A new thread serves no call even while this one does; replacing "unset" proves that it
      // wrote its answer.
      std::string elsewhere = "unset";
      std::thread([&] { elsewhere = debug_log::current(); }).join();
      EXPECT_EQ(elsewhere, "");
    }
    EXPECT_EQ(debug_log::current(), "call 1 a");
  }
  EXPECT_EQ(debug_log::current(), "");
}

}  // namespace
