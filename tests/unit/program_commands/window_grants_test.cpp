// Each kind of window may call only the program's own commands its page
// calls: the main window every one, a desktop window its viewer's, the ghost
// its Agent, and a window of no kind none; built-in commands are the
// permission table's to decide.
#include "program_commands/window_grants.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dispatch/command.hpp"
#include "program_commands/program_commands.hpp"

namespace {

using program_commands::WindowKind;

TEST(WindowGrants, EachKindOfWindowCallsOnlyWhatItsPageUses) {
  struct Case {
    std::string window, command;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"main", "create_room", true},
      {"main", "agent_ghost_show", true},
      {"main", "coordinator_sign_out", true},
      {"agent-ghost", "agent_ghost_agent", true},
      {"agent-ghost", "report_ui_signal", true},
      {"agent-ghost", "plugin:event|listen", true},
      {"agent-ghost", "create_room", false},
      {"agent-ghost", "agent_ghost_show", false},
      {"agent-ghost", "peer_open", false},
      {"agent-ghost", "coordinator_sign_out", false},
      {"desktop-a1", "livekit_token", true},
      {"desktop-a1", "peer_open", true},
      {"desktop-", "desktop_window_style", true},
      {"desktop-a1", "create_room", false},
      {"desktop-a1", "agent_ghost_show", false},
      {"desktop-a1", "coordinator_sign_out", false},
      {"Main", "platform_capabilities", false},
      {"agent-ghost-2", "agent_ghost_agent", false},
      {"", "platform_capabilities", false},
      {"settings", "create_room", false},
  };
  for (const auto& c : cases) {
    const auto r = program_commands::window_may_call(c.command, c.window);
    EXPECT_EQ(r.ok(), c.allowed) << c.window << " " << c.command;
    if (!c.allowed && !r.ok()) {
      EXPECT_EQ(r.error(), "Command " + c.command + " not allowed by ACL") << c.window;
    }
  }
}

TEST(WindowGrants, EveryGrantNamesACommandOnce) {
  for (WindowKind kind : {WindowKind::desktop, WindowKind::ghost}) {
    std::set<std::string_view> seen;
    for (std::string_view name : program_commands::granted_commands(kind)) {
      EXPECT_NE(dispatch::find(program_commands::table(), name), nullptr) << name;
      EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    }
  }
  EXPECT_TRUE(program_commands::granted_commands(WindowKind::main).empty());
  EXPECT_TRUE(program_commands::granted_commands(WindowKind::other).empty());
}

}  // namespace
