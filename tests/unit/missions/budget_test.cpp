// Money moves once: a budget change keeps its idempotency key until an
// answer settles it, so a retry after a silent or failing coordinator sends
// the same key, and a new change after a settled one gets a new key.
#include <regex>

#include "missions/budget_keys.hpp"
#include "workspace.hpp"

namespace {

using missions_test::J;

class Budget : public missions_test::Workspace {
 protected:
  static J change(double amount = 5) {
    return {{"missionId", "m/1"}, {"domain", "compute"}, {"amount", amount}, {"purpose", "p"}};
  }
  // Runs the change once against `answer` (a rule for the adjust path) and
  // gives the key it sent.
  std::string send(const J& answer, const J& args = change()) {
    fresh();
    J r = answer;
    r["method"] = "POST";
    r["path"] = "/missions/m%2F1/budgets/adjust";
    c().script(r);
    (void)run("adjust_mission_budget", args);
    auto got = sent();
    if (got.size() != 1u) return "sent " + std::to_string(got.size());
    return J::parse(got[0]["body"].get<std::string>())["idempotency_key"];
  }
};

TEST_F(Budget, TheBodyCarriesTheAmountAsAFloatAndAFreshNativeKey) {
  fresh();
  c().script({{"method", "POST"},
              {"path", "/missions/m%2F1/budgets/adjust"},
              {"body", J::parse(R"({"z":1,"ok":true})")}});
  EXPECT_EQ(run("adjust_mission_budget", change(5)), R"({"z":1,"ok":true})");
  auto got = sent();
  ASSERT_EQ(got.size(), 1u);
  const std::string text = got[0]["body"];
  EXPECT_TRUE(text.starts_with(R"({"amount":5.0,"domain":"compute",)"
                               R"("evidence":{"source":"native-sponsor-control"},)"
                               R"("idempotency_key":"native:)"))
      << text;
  EXPECT_TRUE(text.ends_with(R"(","purpose":"p"})")) << text;
  const std::string key = J::parse(text)["idempotency_key"];
  EXPECT_TRUE(std::regex_match(
      key,
      std::regex("native:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << key;

  fresh();
  c().script(
      {{"method", "POST"}, {"path", "/missions/m%2F1/budgets/adjust"}, {"body", J::object()}});
  (void)run("adjust_mission_budget", change(-2.5));
  EXPECT_TRUE(sent()[0]["body"].get<std::string>().starts_with(R"({"amount":-2.5,)"));
}

TEST_F(Budget, ARetryOfAnUnsettledChangeReusesItsKey) {
  const J ok = {{"body", J::object()}};
  const std::string first = send(ok);
  const std::string second = send(ok);
  ASSERT_TRUE(first.starts_with("native:")) << first;
  EXPECT_NE(first, second) << "two settled changes are two actions";

  // No answer at all: the outcome is unknown, the retry carries the same key.
  const std::string silent = send({{"stall", "head"}});
  EXPECT_EQ(send({{"status", 503}, {"body", ""}}), silent);
  EXPECT_EQ(send({{"status", 502}, {"body", J::parse(R"({"detail":"gateway"})")}}), silent);
  // Another amount is another change.
  const std::string other = send(ok, change(6));
  EXPECT_NE(other, silent);
  // The retry that is answered settles it; the next change is new.
  EXPECT_EQ(send({{"status", 204}, {"body", ""}}), silent);
  EXPECT_NE(send(ok), silent);

  // A refusal settles too: the coordinator has judged that change.
  const std::string refused = send({{"status", 409}, {"body", ""}});
  EXPECT_NE(send({{"status", 409}, {"body", ""}}), refused);
}

TEST(PendingBudgetKeys, KeepsOneKeyPerChangeUpToItsCapacity) {
  missions::PendingBudgetKeys keys(2);
  const std::string a = keys.key_for("a");
  EXPECT_EQ(keys.key_for("a"), a);
  const std::string b = keys.key_for("b");
  EXPECT_NE(a, b);
  keys.settle("a", "native:someone-else");  // only the key it holds settles it
  EXPECT_EQ(keys.key_for("a"), a);
  (void)keys.key_for("c");  // the oldest pending change is forgotten
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_NE(keys.key_for("a"), a);
  keys.settle("b", b);
  keys.settle("c", keys.key_for("c"));
  EXPECT_EQ(keys.size(), 1u);
}

}  // namespace
