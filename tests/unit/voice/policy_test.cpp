// The privacy policy gate: one fetch serves a burst for under 3 s, a direct
// answer stays direct for the life of the process, failures leave the cache
// alone and refuse the request, and only a route on the customer's own
// hardware may carry audio that must not pass a relay.
#include <gtest/gtest.h>

#include "voice_fixture.hpp"

namespace {

using namespace voice_test;
using namespace std::chrono_literals;

constexpr const char* kPolicy = "/me/voice-conversation/policy";

class Policy : public VoiceTest {
 protected:
  void policy_says(J body, int status = 200) {
    cell().script({{"method", "GET"}, {"path", kPolicy}, {"status", status}, {"body", body}});
  }
  std::string url(const std::string& query = "") { return cell().base() + kPolicy + query; }
};

TEST_F(Policy, ABurstSharesOneFetchForUnderThreeSeconds) {
  // The cache's age runs on the test's clock; the requests may take as long
  // as a busy machine needs.
  const PatientSecond patient;
  EXPECT_EQ(run("detect", J::object()).answer, (J{{"ok", {{"speech", true}}}}));
  advance(2999ms);
  EXPECT_TRUE(run("turn", J::object()).answer.contains("ok"));
  EXPECT_EQ(cell().count(kPolicy), 1u);
  advance(1ms);  // the entry is now 3 s old
  EXPECT_TRUE(run("turn", J::object()).answer.contains("ok"));
  EXPECT_EQ(cell().count(kPolicy), 2u);
}

TEST_F(Policy, UngatedOperationsAskNothing) {
  for (const char* op : {"capabilities", "language", "language-set"})
    EXPECT_TRUE(run(op, {{"language", "de"}}).answer.contains("ok")) << op;
  EXPECT_EQ(cell().count(kPolicy), 0u);
}

TEST_F(Policy, ADirectAnswerIsNeverDowngraded) {
  policy_says({{"require_customer", true}});
  const auto own = cell().session(true, "host");
  EXPECT_TRUE(run("detect", J::object(), std::nullopt, &own).answer.contains("ok"));
  cell().reset();
  policy_says({{"require_customer", false}, {"requires_direct", false}});
  advance(1h);
  EXPECT_EQ(run("detect", J::object()).answer, error(std::string(voice::kNeedsDirect)));
  EXPECT_EQ(cell().count(kPolicy), 0u);  // never asked again while the process runs
  // A write of a non-direct answer keeps the direct entry too.
  EXPECT_TRUE(voice::policies().settle(url(), false));
  voice::forget_policy(url());
  EXPECT_EQ(voice::policies().entry(url()), true);
}

TEST_F(Policy, OnlyTheBooleanTrueDemandsDirect) {
  struct Case {
    J policy;
    bool direct;
  } cases[] = {
      {{{"requires_direct", true}}, true},
      {{{"require_customer", true}, {"requires_direct", false}}, true},
      {{{"requires_direct", "true"}}, false},
      {{{"require_customer", 1}}, false},
      {J::array({true}), false},
      {J::object(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(voice::demands_direct(c.policy), c.direct) << c.policy.dump();
    voice::policies().clear();
    cell().reset();
    policy_says(c.policy);
    EXPECT_EQ(run("detect", J::object()).answer.contains("ok"), !c.direct) << c.policy.dump();
  }
}

TEST_F(Policy, OwnHardwareIsADirectRouteToAnEnterpriseOrHostCell) {
  struct Case {
    bool direct;
    const char* profile;
    bool allowed;
  } cases[] = {
      {true, "enterprise", true},  {true, "host", true},         {true, "managed", false},
      {true, "Enterprise", false}, {false, "enterprise", false}, {true, "legacy_monolith", false},
  };
  for (const auto& c : cases) {
    coordinator::CellRouteStatus route;
    route.direct = c.direct;
    route.deployment_profile = c.profile;
    EXPECT_EQ(voice::on_own_hardware(route), c.allowed) << c.profile;
    cell().reset();
    policy_says({{"requires_direct", true}});
    const auto s = cell().session(c.direct, c.profile);
    EXPECT_EQ(run("speech", J::object(), std::nullopt, &s).answer.contains("ok"), c.allowed)
        << c.profile;
  }
}

TEST_F(Policy, AFailedCheckRefusesAndLeavesTheCache) {
  const char* rules[] = {
      R"({"status": 500, "body": {"detail": "down"}})",
      R"({"status": 401, "body": "<html>login</html>"})",
      R"({"body": "<html>not json</html>"})",
      R"({"chunks": [{"data": "{\"requires_"}]})",
      R"({"trickle": {"data": "{}", "interval_ms": 300}})",
      R"({"endless": "{"})",
      R"({"stall": "head"})",
  };
  std::vector<J> cases;
  for (const char* text : rules) {
    J rule = J::parse(text);
    rule["method"] = "GET";
    rule["path"] = kPolicy;
    cases.push_back(rule);
  }
  for (const auto& rule : cases) {
    cell().reset();
    voice::policies().clear();
    cell().script(rule);
    EXPECT_EQ(run("transcribe", J::object()).answer, error(std::string(voice::kPolicyUnchecked)))
        << rule.dump();
    EXPECT_EQ(voice::policies().size(), 0u) << rule.dump();
    // Refused before the request itself.
    EXPECT_EQ(cell().count("/me/voice-transcription/clip"), 0u) << rule.dump();
  }
}

TEST_F(Policy, AForbiddenReplyForgetsOnlyANonDirectEntry) {
  cell().script({{"method", "POST"},
                 {"path", "/me/voice-conversation/turn"},
                 {"status", 403},
                 {"body", {{"detail", "Voice is not enabled for this room"}}}});
  EXPECT_EQ(run("turn", J::object(), nlohmann::json{{"room", "r1"}}).answer,
            error("Voice is not enabled for this room"));
  EXPECT_EQ(voice::policies().entry(url("?room=r1")), std::nullopt);
  EXPECT_EQ(run("turn", J::object(), nlohmann::json{{"room", "r1"}}).answer,
            error("Voice is not enabled for this room"));
  EXPECT_EQ(cell().count(kPolicy), 2u);  // fetched again after the forget

  voice::policies().clear();
  voice::policies().settle(url("?room=r1"), true);
  const auto own = cell().session(true, "enterprise");
  (void)run("turn", J::object(), nlohmann::json{{"room", "r1"}}, &own);
  EXPECT_EQ(voice::policies().entry(url("?room=r1")), true);
  // An ungated operation's 403 forgets the entry of its policy URL as well.
  cell().script({{"method", "GET"}, {"path", "/me/voice-conversation"}, {"status", 403}});
  voice::policies().settle(url(), false);
  EXPECT_EQ(run("capabilities").answer,
            error("Voice connection is unavailable. Your conversation is in chat."));
  EXPECT_EQ(voice::policies().entry(url()), std::nullopt);
}

TEST_F(Policy, PruningAtMoreThan256DropsOnlyStaleNonDirectEntries) {
  auto& cache = voice::policies();
  for (int i = 0; i < 100; ++i) cache.settle("stale-" + std::to_string(i), false);
  for (int i = 0; i < 50; ++i) cache.settle("direct-" + std::to_string(i), true);
  advance(3000ms);
  for (int i = 0; i < 106; ++i) cache.settle("fresh-" + std::to_string(i), false);
  ASSERT_EQ(cache.size(), 256u);
  cache.settle("one-more", false);  // 257 held now, but no prune before this write
  EXPECT_EQ(cache.size(), 257u);
  cache.settle("and-another", false);  // more than 256 held: the stale ones go first
  EXPECT_EQ(cache.size(), 158u);
  EXPECT_EQ(cache.entry("stale-0"), std::nullopt);
  EXPECT_EQ(cache.entry("direct-0"), true);
  EXPECT_EQ(cache.entry("fresh-0"), false);
  EXPECT_EQ(cache.entry("one-more"), false);
}

TEST_F(Policy, FreshEntriesSurviveAPrune) {
  auto& cache = voice::policies();
  for (int i = 0; i < 257; ++i) cache.settle("fresh-" + std::to_string(i), false);
  advance(2999ms);
  cache.settle("next", false);
  EXPECT_EQ(cache.size(), 258u);
}

}  // namespace
