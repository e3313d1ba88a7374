// The desktop windows' commands up to the window work: which windows may
// restyle themselves, how `aspect` is read, and the hints each call leaves.
#include "desktop_window/style.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "../../support/command_call.hpp"
#include "desktop_window/commands.hpp"

namespace {

using desktop_window::Aspect;
using desktop_window::GeometryHints;

// Runs one command through the module's own table, with the caller's window name as the call's
// context. The args must be valid JSON text, because the parse result is dereferenced at once.
dispatch::Outcome call(const std::string& name, const char* args, const std::string& window) {
  return command_call::run(desktop_window::commands(), name, *core::json::parse(args),
                           {.window = window});
}

TEST(DesktopWindowStyle, OnlyADesktopWindowMayRestyleItself) {
  // Near misses of the prefix: "desktop" lacks the hyphen, "Desktop-ada" differs in case and
  // "x-desktop-ada" has the prefix in the wrong place. "agent-ghost" is refused too, although
  // is_owned_window accepts it.
  for (const char* caller :
       {"main", "agent-ghost", "desktop", "Desktop-ada", "x-desktop-ada", ""}) {
    auto out = call("desktop_window_style", R"({"aspect":null})", caller);
    ASSERT_FALSE(out.ok()) << caller;
    EXPECT_EQ(out.error(), std::string(desktop_window::kNotADesktopWindow)) << caller;
  }
  // A desktop window gets past the caller check; without an application to
  // post to, the error says so instead of pretending the step ran.
  for (const char* caller : {"desktop-", "desktop-ada_x_a_foo-3f2a9c1d"}) {
    auto out = call("desktop_window_style", R"({"aspect":[16,9]})", caller);
    ASSERT_FALSE(out.ok()) << caller;
    // The call fails either way here, so the two refusals can be told apart only by their value:
    // an error other than the caller one means the caller check was passed.
    EXPECT_NE(out.error(), std::string(desktop_window::kNotADesktopWindow)) << caller;
  }
}

TEST(DesktopWindowStyle, RefusesAnAspectThatIsNotTwoNumbers) {
  for (const char* args :
       {R"({"aspect":1.5})", R"({"aspect":[]})", R"({"aspect":[1920]})",
        R"({"aspect":[1920,1080,1]})", R"({"aspect":["1920",1080]})", R"({"aspect":[1920,null]})",
        R"({"aspect":{"width":1920,"height":1080}})", R"({"aspect":"16:9"})"}) {
    // The caller is a valid desktop window, so the error must come from reading the argument.
    auto out = call("desktop_window_style", args, "desktop-ada");
    ASSERT_FALSE(out.ok()) << args;
    EXPECT_TRUE(out.error().get<std::string>().starts_with(
        "invalid args `aspect` for command `desktop_window_style`"))
        << args << " → " << out.error();
  }
}

TEST(DesktopWindowStyle, AspectReaderTakesWidthThenHeight) {
  // The fraction shows that a side is not cut to a whole number. 1080.5 has an exact binary form,
  // so a plain equality holds.
  auto a = desktop_window::read_aspect(*core::json::parse("[1920, 1080.5]"));
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->width, 1920);
  EXPECT_EQ(a->height, 1080.5);
}

TEST(DesktopWindowStyle, HintsKeepTheMinimumAndFixAValidAspect) {
  struct Case {
    std::optional<Aspect> aspect;
    bool fixed;
    double ratio;
  };
  // The ratio is width over height, so 1080 by 1920 gives 0.5625. A zero or negative side, or no
  // aspect, leaves the ratio unfixed and at 0, while the 200 by 120 minimum stays.
  const Case cases[] = {
      {Aspect{1920, 1080}, true, 1920.0 / 1080.0},
      {Aspect{1080, 1920}, true, 0.5625},
      {Aspect{0, 1080}, false, 0},
      {Aspect{1920, 0}, false, 0},
      {Aspect{-1920, 1080}, false, 0},
      {std::nullopt, false, 0},
  };
  for (const Case& c : cases) {
    const GeometryHints h = desktop_window::hints_for(c.aspect);
    EXPECT_EQ(h.min_width, 200);
    EXPECT_EQ(h.min_height, 120);
    EXPECT_EQ(h.fixed_aspect, c.fixed);
    EXPECT_DOUBLE_EQ(h.aspect, c.ratio);
  }
}

// Having no session is an ordinary answer, false, and not an error. A call without the id is an
// error that names the missing key.
TEST(AgentConnected, AnswersFalseWithoutASessionAndNeedsTheId) {
  auto none = call("agent_connected", R"({"agentId":"https://x/a/ada"})", "desktop-ada");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->value, false);
  auto missing = call("agent_connected", R"({})", "desktop-ada");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().get<std::string>().find("agentId"), std::string::npos);
}

TEST(DesktopWindowCommands, RunWhereTheyMust) {
  // The mode belongs to the table entry, so it is read there without running either command.
  EXPECT_EQ(dispatch::find(desktop_window::commands(), "desktop_window_style")->mode,
            dispatch::Mode::async);
  EXPECT_EQ(dispatch::find(desktop_window::commands(), "agent_connected")->mode,
            dispatch::Mode::sync);
}

}  // namespace
