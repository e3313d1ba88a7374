/*
 * Checks that store::read_my_agent and store::to_json carry an agent row from JSON into a MyAgent
 * and back. The round trip compares dumped text, so key order, explicit nulls and number form
 * count as much as values. Further rows cover absent and unknown keys, unusual time stamps and
 * input that must be refused.
 */
#include "store/my_agent.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using store::MyAgent;

// Keys stand in the order to_json writes them, because the round trip compares text: moving one
// breaks the test although the JSON means the same.
constexpr const char* kFull =
    R"({"name":"ada","displayName":"Ada","url":"https://c.example/a/ada/","online":true,)"
    R"("lastSeen":1700000000.0,"version":"1.2.3","lifecycle":{"version":3,"phase":"running",)"
    R"("readiness":{"online":true,"authReady":false,"transportReady":true,"turnAdmitted":false,)"
    R"("connectionState":"connected","durability":"durable"},"evidence":{)"
    R"("runtimeAdmissionReasonCodes":["a","b"],"featureDegradationCodes":[],)"
    R"("observedAt":1700000001.25,"runtimeBootId":"boot-1","placementGeneration":-4},)"
    R"("placement":{"desiredKind":"cloud","generation":9},"authStatus":"ok"}})";

constexpr const char* kBare =
    R"({"name":"bo","displayName":null,"url":"u","online":false,"lastSeen":null,"version":null,)"
    R"("lifecycle":{"version":1,"phase":"unknown","readiness":{"online":false,"authReady":false,)"
    R"("transportReady":false,"turnAdmitted":null,"connectionState":null,"durability":"unknown"},)"
    R"("evidence":{"runtimeAdmissionReasonCodes":[],"featureDegradationCodes":[],)"
    R"("observedAt":null,"runtimeBootId":null,"placementGeneration":null},"placement":null,)"
    R"("authStatus":null}})";

MyAgent read(const std::string& text) {
  auto node = core::json::parse(text);
  EXPECT_TRUE(node.ok()) << node.error();
  auto agent = store::read_my_agent(*node);
  EXPECT_TRUE(agent.ok()) << agent.error();
  // EXPECT_TRUE has already failed the test by now; the empty MyAgent lets the caller carry on.
  // ASSERT macros do not compile in a function that returns a value.
  return agent.ok() ? *agent : MyAgent{};
}

TEST(MyAgent, RoundTripsEveryFieldInItsOneForm) {
  for (const char* text : {kFull, kBare}) {
    MyAgent agent = read(text);
    EXPECT_EQ(store::to_json(agent).dump(), text);
  }
  MyAgent full = read(kFull);
  ASSERT_TRUE(full.lifecycle && full.lifecycle->placement);
  EXPECT_EQ(full.lifecycle->evidence.placement_generation, -4);
  // Null, as in kBare, must stay distinct from false, so an absent value would fail this
  // comparison.
  EXPECT_EQ(full.lifecycle->readiness.turn_admitted, false);
}

TEST(MyAgent, ARowWithoutLifecycleWritesItAsNull) {
  // The name comes last here but first in the output, and the unknown key is accepted and dropped.
  MyAgent agent = read(R"({"url":"u","online":true,"name":"n","future":{"x":1}})");
  EXPECT_FALSE(agent.lifecycle);
  EXPECT_EQ(store::to_json(agent).dump(),
            R"({"name":"n","displayName":null,"url":"u","online":true,"lastSeen":null,)"
            R"("version":null,"lifecycle":null})");
}

TEST(MyAgent, FloatingStampsKeepTheirPointAndNonFiniteBecomesNull) {
  struct Case {
    double value;
    const char* written;
  } cases[] = {
      {5.0, "5.0"},
      {1700000000.0, "1700000000.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  // Each value goes through both stamps, one at the top and one inside evidence. JSON has no
  // infinity or NaN, hence null.
  for (const auto& c : cases) {
    MyAgent agent;
    agent.last_seen = c.value;
    store::AgentLifecycle lifecycle;
    lifecycle.evidence.observed_at = c.value;
    agent.lifecycle = lifecycle;
    const auto json = store::to_json(agent);
    EXPECT_EQ(json["lastSeen"].dump(), c.written);
    EXPECT_EQ(json["lifecycle"]["evidence"]["observedAt"].dump(), c.written);
  }
  // An integer stamp reads as a number and is written back with ".0".
  EXPECT_EQ(
      store::to_json(read(R"({"name":"n","url":"u","online":true,"lastSeen":12})"))["lastSeen"]
          .dump(),
      "12.0");
}

TEST(MyAgent, RefusesRowsThatBreakTheRules) {
  const char* bad[] = {
      R"({"name":"a","name":"b","url":"u","online":true})",
      R"({"name":"a","online":true})",
      R"({"name":"a","url":"u","online":"yes"})",
      R"({"name":"a","url":"u","online":true,"lifecycle":{"version":1,"phase":"p",)"
      R"("readiness":{"online":true,"authReady":true,"transportReady":true},"evidence":{}}})",
      R"({"name":"a","url":"u","online":true,"lifecycle":{"version":-1,"phase":"p",)"
      R"("readiness":{"online":true,"authReady":true,"transportReady":true,"durability":"d"},)"
      R"("evidence":{}}})",
      R"({"name":"a","url":"u","online":true,"lifecycle":{"version":1,"phase":"p",)"
      R"("readiness":{"online":true,"authReady":true,"transportReady":true,"durability":"d"},)"
      R"("evidence":{},"placement":{"desiredKind":null}}})",
  };
  for (const char* text : bad) {
    auto node = core::json::parse(text);
    // Parsing has to succeed even for the repeated name, which shows that the refusal below comes
    // from read_my_agent and not from the parser.
    ASSERT_TRUE(node.ok()) << text;
    EXPECT_FALSE(store::read_my_agent(*node).ok()) << text;
  }
  // The accepted twin of the row with version -1, differing in that number alone. An evidence
  // object without keys is enough: its missing reason codes read as an empty list.
  auto node = core::json::parse(
      R"({"name":"a","url":"u","online":true,"lifecycle":{"version":1,"phase":"p",)"
      R"("readiness":{"online":true,"authReady":true,"transportReady":true,"durability":"d"},)"
      R"("evidence":{}}})");
  auto agent = store::read_my_agent(*node);
  ASSERT_TRUE(agent.ok()) << agent.error();
  EXPECT_TRUE(agent->lifecycle->evidence.runtime_admission_reason_codes.empty());
}

}  // namespace
