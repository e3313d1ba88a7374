// Each device command's calls of the plug-in, against a plug-in that records
// every call and answers as the test scripts it: what is refused before any
// call, the arguments object sent, and how each answer is read.
#include "device/features.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Stands in for the plug-in: it keeps what was asked and hands out the scripted answers in order.
// A test sets the answers first, makes the call, then compares both the result and the recorded
// calls.
struct Plugin {
  std::vector<std::string> calls;      // "<method> <arguments as JSON>"
  std::deque<device::Answer> answers;  // given in turn; none left answers nothing
  device::Bridge bridge() {
    // The returned function points back at this object, so the Plugin must outlive every bridge
    // made from it.
    return [this](std::string_view method, json args) -> device::Answer {
      // Recorded before an answer is looked up, so a call that gets no answer still shows in the
      // list. The arguments are dumped with sorted keys, which is why the expected texts list them
      // alphabetically.
      calls.push_back(std::string(method) + " " + args.dump());
      if (answers.empty()) return std::nullopt;
      auto a = std::move(answers.front());
      answers.pop_front();
      return a;
    };
  }
};

// The plug-in's plain "done" answer, shared by the tests below.
const json kOk = {{"ok", true}};

TEST(DeviceFeatures, OkFlagIsTrueOnlyForAnObjectWithOkTrue) {
  // The flag must be the JSON boolean true inside an object. The number 1, the text "true", a bare
  // true and an array around a good answer all read as false, and so does no answer.
  const std::vector<std::pair<device::Answer, bool>> cases = {
      {kOk, true},
      {json{{"ok", false}}, false},
      {json{{"ok", 1}}, false},
      {json{{"ok", "true"}}, false},
      {json::object(), false},
      {json(true), false},
      {json::array({kOk}), false},
      {json(nullptr), false},
      {std::nullopt, false},
  };
  for (const auto& [answer, want] : cases)
    EXPECT_EQ(device::ok_flag(answer), want) << (answer ? answer->dump() : "no answer");
}

TEST(DeviceFeatures, CapabilitiesFallBackUnlessThePluginAnswersAnObject) {
  const std::string fallback =
      R"({"authentication":false,"available":false,"biometry":null,"haptics":false,"liveActivities":false,"notifications":false,"platform":"linux","posture":false,"widgets":false})";
  // No answer and an answer of JSON null are different values here, yet both lead to the fallback.
  for (device::Answer answer : {device::Answer{}, device::Answer{json(true)},
                                device::Answer{json::array()}, device::Answer{json(nullptr)}}) {
    Plugin p;
    p.answers.push_back(answer);
    EXPECT_EQ(device::capabilities(p.bridge(), "linux").dump(), fallback);
    EXPECT_EQ(p.calls, std::vector<std::string>{"capabilities {}"});
  }
  // The plug-in's own record, marked available; the fallback adds nothing to it.
  Plugin p;
  // The answer says available is false and the result says true: an object answer is itself the
  // proof that the plug-in is there. Keys it leaves out, such as platform, are not filled in.
  p.answers.push_back(json{{"haptics", true}, {"available", false}, {"biometry", "faceID"}});
  EXPECT_EQ(device::capabilities(p.bridge(), "linux").dump(),
            R"({"available":true,"biometry":"faceID","haptics":true})");
}

TEST(DeviceFeatures, PostureIsTheAnswerAsGiven) {
  Plugin p;
  p.answers.push_back(json{{"hinge", "partiallyOpen"}, {"other", 1}});
  EXPECT_EQ(device::posture(p.bridge()).dump(), R"({"hinge":"partiallyOpen","other":1})");
  // A bare number passes through as well, so the shape of a posture is not checked here.
  p.answers.push_back(json(42));
  EXPECT_EQ(device::posture(p.bridge()).dump(), "42");
  // The queue is empty by now, so this call gets no answer, which reads as JSON null.
  EXPECT_EQ(device::posture(p.bridge()).dump(), "null");
  EXPECT_EQ(p.calls, (std::vector<std::string>{"posture {}", "posture {}", "posture {}"}));
}

TEST(DeviceFeatures, HapticSendsOnlyTheSixKinds) {
  for (const char* kind : {"light", "medium", "selection", "success", "warning", "error"}) {
    Plugin p;
    p.answers.push_back(kOk);
    EXPECT_TRUE(device::haptic(p.bridge(), kind)) << kind;
    EXPECT_EQ(p.calls, std::vector<std::string>{std::string("haptic {\"kind\":\"") + kind + "\"}"});
  }
  // The kind is compared exactly: another case, an unknown word or a trailing space is refused
  // before any call. Unlike the free texts below, it is not trimmed first.
  for (const char* kind : {"Light", "", "heavy", "success "}) {
    Plugin p;
    EXPECT_FALSE(device::haptic(p.bridge(), kind)) << kind;
    EXPECT_TRUE(p.calls.empty()) << kind;
  }
}

TEST(DeviceFeatures, AuthenticateSendsTheCleanedReason) {
  Plugin p;
  // Nothing is left of this reason after cleaning, so the plug-in is not asked and the answer is
  // false.
  EXPECT_FALSE(device::authenticate(p.bridge(), " \t\n\x07 "));
  EXPECT_TRUE(p.calls.empty());
  p.answers.push_back(kOk);
  EXPECT_TRUE(device::authenticate(p.bridge(), "  Approve:\n\tlunch  "));
  EXPECT_EQ(p.calls, std::vector<std::string>{R"(authenticate {"reason":"Approve: lunch"})"});
  p.calls.clear();
  // The one scripted answer is used up, so this returns false although the call was made. What
  // counts is the reason sent: 200 characters cut to 160.
  EXPECT_FALSE(device::authenticate(p.bridge(), std::string(200, 'x')));
  EXPECT_EQ(p.calls, std::vector<std::string>{"authenticate {\"reason\":\"" +
                                              std::string(160, 'x') + "\"}"});
}

TEST(DeviceFeatures, BadgeIsCappedAt9999) {
  Plugin p;
  // A count that is too high is lowered and not refused: 10000, 12000 and 4294967295 all go out as
  // 9999. Each result is false because this plug-in has no answers to give.
  for (std::uint32_t count : {0u, 12u, 9999u, 10000u, 12000u, 4294967295u})
    EXPECT_FALSE(device::set_badge(p.bridge(), count));
  EXPECT_EQ(p.calls,
            (std::vector<std::string>{R"(setBadge {"count":0})", R"(setBadge {"count":12})",
                                      R"(setBadge {"count":9999})", R"(setBadge {"count":9999})",
                                      R"(setBadge {"count":9999})", R"(setBadge {"count":9999})"}));
}

TEST(DeviceFeatures, OpenLinkMustBeOfTheProgramsSchemeAndShort) {
  const std::string at_cap = "quillon://now?" + std::string(256 - 14, 'a');
  const std::vector<std::pair<device::Answer, json>> cases = {
      {json{{"link", "quillon://needs-you"}}, "quillon://needs-you"},
      {json{{"link", at_cap}}, at_cap},
      {json{{"link", at_cap + "a"}}, nullptr},
      {json{{"link", "QUILLON://now"}}, nullptr},
      {json{{"link", "https://example.com"}}, nullptr},
      {json{{"link", 5}}, nullptr},
      {json::object(), nullptr},
      {json("quillon://now"), nullptr},
      {std::nullopt, nullptr},
  };
  for (const auto& [answer, want] : cases) {
    Plugin p;
    p.answers.push_back(answer);
    EXPECT_EQ(device::take_open_link(p.bridge()), want) << (answer ? answer->dump() : "none");
    EXPECT_EQ(p.calls, std::vector<std::string>{"takeOpenLink {}"});
  }
}

TEST(DeviceFeatures, WidgetSnapshotIsNormalisedBeforeItIsSent) {
  Plugin p;
  // Two kinds of failure are kept apart: text that is not JSON is an error with a message, while a
  // plug-in that does not confirm gives the value false.
  auto refused = device::widget_snapshot(p.bridge(), std::string("not json"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Widget snapshot is not JSON");
  EXPECT_TRUE(p.calls.empty());

  p.answers.push_back(kOk);
  // The agent is trimmed and the unknown key "x" dropped. The missing needsYou, status and
  // updatedAt are filled in with 0, an empty text and 0.
  auto sent =
      device::widget_snapshot(p.bridge(), std::string(R"({"rows":[{"agent":" a "}],"x":1})"));
  ASSERT_TRUE(sent);
  EXPECT_TRUE(*sent);
  // The normalised record travels as JSON text.
  EXPECT_EQ(
      p.calls,
      std::vector<std::string>{
          R"(widgetSnapshot {"json":"{\"needsYou\":0,\"rows\":[{\"agent\":\"a\",\"needsYou\":0,\"status\":\"\"}],\"updatedAt\":0}"})"});
  p.calls.clear();
  // No snapshot clears the widget: the plug-in gets an explicit null. The result is false only
  // because no answer is left in the queue.
  auto cleared = device::widget_snapshot(p.bridge(), std::nullopt);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(*cleared);
  EXPECT_EQ(p.calls, std::vector<std::string>{R"(widgetSnapshot {"json":null})"});
}

TEST(DeviceFeatures, ActivityStartCleansItsTextsAndReadsTheId) {
  struct Case {
    std::string agent, name, cast, title;
    std::string want;  // the answer, or "error: …"
    std::string sent;  // the call made, or "" for none
  };
  // A blank agent or name is refused before any call, while an empty cast seed or title is sent as
  // it is. The name is cut at 40 characters, so 50 come out as 40, and inner runs of white space
  // shrink to one space. The id comes back as a JSON string, hence the quotes in the wanted
  // answer.
  const std::vector<Case> cases = {
      {"  ", "Scout", "", "", "error: Missing Agent", ""},
      {"scout", "\t", "", "", "error: Missing Agent name", ""},
      {"scout", std::string(50, 'n'), " seed ", "", "\"act-1\"",
       R"(activityStart {"agent":"scout","castSeed":"seed","name":")" + std::string(40, 'n') +
           R"(","title":""})"},
      {" scout\n", "Scout", "", "Working  on\tyour request", "\"act-1\"",
       R"(activityStart {"agent":"scout","castSeed":"","name":"Scout","title":"Working on your request"})"},
  };
  for (const auto& c : cases) {
    Plugin p;
    p.answers.push_back(json{{"id", "act-1"}});
    auto out = device::activity_start(p.bridge(), c.agent, c.name, c.cast, c.title);
    EXPECT_EQ(out ? out->dump() : "error: " + out.error(), c.want) << c.agent << "/" << c.name;
    EXPECT_EQ(p.calls, c.sent.empty() ? std::vector<std::string>{} : std::vector{c.sent});
  }
  // An answer without a text id is still a success, with null as its value: the caller learns that
  // no activity can be addressed, not that the call failed.
  for (device::Answer answer : {device::Answer{}, device::Answer{json{{"id", 3}}},
                                device::Answer{json("act")}, device::Answer{json::object()}}) {
    Plugin p;
    p.answers.push_back(answer);
    auto out = device::activity_start(p.bridge(), "scout", "Scout", "", "");
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->is_null());
  }
}

TEST(DeviceFeatures, ActivityUpdateChecksIdPhaseAndProgress) {
  using Opt = std::optional<std::uint32_t>;
  struct Case {
    std::string id, phase;
    Opt step, steps;
    std::string sent;  // "" when nothing may be sent
  };
  const std::string id129(129, 'i');
  // The progress rules: a step may equal the number of steps but not pass it, so 3 of 3 goes out
  // and 5 of 3 does not, and neither may exceed 1000. Either may be given alone, and the absent
  // one is sent as null. The id must have 1 to 128 characters, and the phase must match a known
  // word exactly.
  const std::vector<Case> cases = {
      {"a1", "working", 5, 3, ""},
      {"a1", "working", 1001, std::nullopt, ""},
      {"a1", "working", std::nullopt, 1001, ""},
      {"a1", "Working", std::nullopt, std::nullopt, ""},
      {"a1", "paused", std::nullopt, std::nullopt, ""},
      {"", "done", std::nullopt, std::nullopt, ""},
      {id129, "done", std::nullopt, std::nullopt, ""},
      {"a1", "working", 1000, std::nullopt,
       R"(activityUpdate {"id":"a1","phase":"working","step":1000,"steps":null})"},
      {"a1", "needs_you", 3, 3,
       R"(activityUpdate {"id":"a1","phase":"needs_you","step":3,"steps":3})"},
      {std::string(128, 'i'), "done", std::nullopt, std::nullopt,
       R"(activityUpdate {"id":")" + std::string(128, 'i') +
           R"(","phase":"done","step":null,"steps":null})"},
      // "*" is an id like any other here.
      {"*", "stopped", std::nullopt, 7,
       R"(activityUpdate {"id":"*","phase":"stopped","step":null,"steps":7})"},
  };
  for (const auto& c : cases) {
    Plugin p;
    p.answers.push_back(kOk);
    // The plug-in would confirm every call, so false can only mean that the update was refused
    // before it was sent.
    EXPECT_EQ(device::activity_update(p.bridge(), c.id, c.phase, c.step, c.steps), !c.sent.empty())
        << c.id << " " << c.phase;
    EXPECT_EQ(p.calls, c.sent.empty() ? std::vector<std::string>{} : std::vector{c.sent});
  }
}

TEST(DeviceFeatures, ActivityEndRefusesEveryActivityAndUnknownPhases) {
  using Opt = std::optional<std::string>;
  // "*" stands for every activity when reset sends it, so ending a single activity refuses it
  // whatever the phase. An absent phase is fine and goes out as null, but an unknown one is
  // refused.
  const std::vector<std::tuple<std::string, Opt, std::string>> cases = {
      {"*", Opt{}, ""},
      {"*", Opt{"done"}, ""},
      {"a1", Opt{"finished"}, ""},
      {"", Opt{}, ""},
      {"a1", Opt{}, R"(activityEnd {"id":"a1","phase":null})"},
      {"a1", Opt{"stopped"}, R"(activityEnd {"id":"a1","phase":"stopped"})"},
  };
  for (const auto& [id, phase, sent] : cases) {
    Plugin p;
    p.answers.push_back(kOk);
    EXPECT_EQ(device::activity_end(p.bridge(), id, phase), !sent.empty()) << id;
    EXPECT_EQ(p.calls, sent.empty() ? std::vector<std::string>{} : std::vector{sent});
  }
}

TEST(DeviceFeatures, ResetStopsAfterAnUnansweredProbe) {
  // No answer to the first question means there is no plug-in to reset, so the ending, the widget
  // and the badge are not tried.
  Plugin silent;
  EXPECT_FALSE(device::reset(silent.bridge()));
  EXPECT_EQ(silent.calls, std::vector<std::string>{"capabilities {}"});
}

TEST(DeviceFeatures, ResetEndsEverythingAndNeedsBothFlags) {
  // The calls of a full reset in their order: the probe, the end of every activity, the cleared
  // widget and the badge at zero.
  const std::vector<std::string> all = {
      "capabilities {}", R"(activityEnd {"id":"*","phase":"stopped"})",
      R"(widgetSnapshot {"json":null})", R"(setBadge {"count":0})"};
  struct Case {
    device::Answer widget, badge;
    bool want;
  };
  // One failed step does not stop the others: in the third row the widget call gets no answer, yet
  // the badge is still cleared. The result is true only when both the widget and the badge
  // confirm.
  for (const auto& c : std::vector<Case>{
           {kOk, kOk, true}, {kOk, json{{"ok", false}}, false}, {std::nullopt, kOk, false}}) {
    Plugin p;
    // Any probe answer goes on, and the end's answer does not count.
    p.answers = {json(false), json{{"ok", false}}, c.widget, c.badge};
    EXPECT_EQ(device::reset(p.bridge()), c.want);
    EXPECT_EQ(p.calls, all);
  }
}

}  // namespace
