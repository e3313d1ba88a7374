// The device commands through their table, as this platform answers them:
// the plug-in answers nothing, so each gives its answer for an absent
// feature; argument faults are the shell's argument errors.
#include "device/commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../support/command_call.hpp"

namespace {

using nlohmann::json;

// Gives the answer as JSON text, or "error: " and the message, so one string comparison covers
// both outcomes.
std::string run(std::string_view name, const json& args = json::object()) {
  return command_call::answer_text(device::commands(), name, args);
}

TEST(DeviceCommands, AnswerTheirAbsentFeatureOnThisPlatform) {
  struct Case {
    const char* command;
    json args;
    const char* want;
  };
  // Some rows fail although the feature is absent anyway: a snapshot that is not JSON and a blank
  // agent or name are refused on their own account, before the plug-in's silence matters. A
  // snapshot that is null or left out is accepted, and both read as "no snapshot".
  const std::vector<Case> cases = {
      {"device_capabilities", json::object(),
       R"({"authentication":false,"available":false,"biometry":null,"haptics":false,"liveActivities":false,"notifications":false,"platform":"linux","posture":false,"widgets":false})"},
      {"device_posture", json::object(), "null"},
      {"device_haptic", {{"kind", "success"}}, "false"},
      {"device_authenticate", {{"reason", "Approve: lunch"}}, "false"},
      {"device_set_badge", {{"count", 12}}, "false"},
      {"device_take_open_link", json::object(), "null"},
      {"device_widget_snapshot", {{"json", R"({"rows":[]})"}}, "false"},
      {"device_widget_snapshot", {{"json", nullptr}}, "false"},
      {"device_widget_snapshot", json::object(), "false"},
      {"device_widget_snapshot", {{"json", "{"}}, "error: Widget snapshot is not JSON"},
      {"device_activity_start",
       {{"agent", "scout"}, {"name", "Scout"}, {"castSeed", "c"}, {"title", "t"}},
       "null"},
      {"device_activity_start",
       {{"agent", " "}, {"name", "Scout"}, {"castSeed", ""}, {"title", ""}},
       "error: Missing Agent"},
      {"device_activity_start",
       {{"agent", "scout"}, {"name", ""}, {"castSeed", ""}, {"title", ""}},
       "error: Missing Agent name"},
      {"device_activity_update", {{"id", "a"}, {"phase", "working"}, {"step", nullptr}}, "false"},
      {"device_activity_end", {{"id", "a"}}, "false"},
      {"device_reset", json::object(), "false"},
      {"apns_device_token", json::object(), "null"},
      {"take_cell_wake", json::object(), "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.command, c.args), c.want) << c.command << c.args;
}

TEST(DeviceCommands, UnreadableArgumentsAreTheShellsArgumentErrors) {
  // A badge count must be a whole number that fits 32 unsigned bits: 4294967296 is one past the
  // largest, and -1 and 2.5 fail as well. The activity start without castSeed is refused, while an
  // empty castSeed is accepted in the table above.
  const std::vector<std::pair<std::string, json>> cases = {
      {"device_haptic", json::object()},
      {"device_haptic", {{"kind", 3}}},
      {"device_set_badge", {{"count", -1}}},
      {"device_set_badge", {{"count", 4294967296LL}}},
      {"device_set_badge", {{"count", 2.5}}},
      {"device_activity_update", {{"id", "a"}, {"phase", "done"}, {"step", -1}}},
      {"device_activity_update", {{"id", "a"}, {"phase", "done"}, {"steps", "3"}}},
      {"device_activity_end", {{"id", "a"}, {"phase", 1}}},
      {"device_widget_snapshot", {{"json", json::object()}}},
      {"device_activity_start", {{"agent", "a"}, {"name", "b"}, {"title", "t"}}},
      {"register_push_token", {{"token", "t"}, {"env", "prod"}}},
      {"register_live_activity_token", {{"token", 5}, {"agent", "scout"}}},
      {"unregister_live_activity_token", json::object()},
  };
  for (const auto& [command, args] : cases) {
    const std::string out = run(command, args);
    // An argument of the wrong type and one left out may be worded differently, so both openings
    // pass. Either way the message must name the command.
    EXPECT_TRUE(out.starts_with("error: invalid args `") || out.starts_with("error: missing"))
        << command << args << " gave " << out;
    EXPECT_NE(out.find("for command `" + command + "`"), std::string::npos) << out;
  }
}

TEST(DeviceCommands, OnlyTheTwoConstantAnswersRunOnTheCallingThread) {
  for (const auto& c : device::commands()) {
    // These two have fixed answers and need no plug-in call, so they can run on the caller's
    // thread. The rest must be async.
    const bool constant = c.name == "apns_device_token" || c.name == "take_cell_wake";
    EXPECT_EQ(c.mode, constant ? dispatch::Mode::sync : dispatch::Mode::async) << c.name;
  }
  // A new async command would pass the loop unnoticed. The count makes the test fail until someone
  // has looked at the new entry.
  EXPECT_EQ(device::commands().size(), 16u);
}

TEST(DeviceCommands, TheObserverHearsEveryCallBeforeItsArgumentsAreRead) {
  std::vector<std::string> heard;
  // The observer holds a reference to the local list, so it must be removed before this test
  // returns.
  device::observe_commands([&](std::string_view name) { heard.emplace_back(name); });
  (void)run("device_capabilities");
  (void)run("device_set_badge", {{"count", "many"}});
  (void)run("take_cell_wake");
  // Passing null removes the observer, which the next call proves: device_posture is missing from
  // the list below.
  device::observe_commands(nullptr);
  (void)run("device_posture");
  // The badge call is heard although its count, "many", cannot be read as a number.
  EXPECT_EQ(heard, (std::vector<std::string>{"device_capabilities", "device_set_badge",
                                             "take_cell_wake"}));
}

}  // namespace
