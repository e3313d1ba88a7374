// Reading the roster and asking for warm-ups with the workspace session on
// the fake coordinator: what is sent, what is kept, and the bounds on names,
// reasons and silent peers.
#include "roster/roster_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "../../support/eventually.hpp"
#include "../conversations/workspace.hpp"
#include "coordinator/roster.hpp"
#include "store/store.hpp"

namespace {

using conv_test::J;

class RosterCommands : public conv_test::Workspace {
 protected:
  core::Result<std::vector<store::MyAgent>> list() {
    return roster::list_my_agents(core::Result<std::filesystem::path>(dir_));
  }
  std::vector<J> warm_requests() {
    std::vector<J> out;
    for (auto& r : c().requests()) {
      const std::string path = r["path"];
      if (path.rfind("/me/agents/", 0) == 0 && path.size() > 13 && path.ends_with("/warm-intents"))
        out.push_back(r);
    }
    return out;
  }
};

TEST_F(RosterCommands, ListsWithTheTenantBearerRemembersAndSavesTheRoster) {
  roster({"ada", "bob"});
  const auto before = coordinator::now_epoch();
  auto agents = list();
  ASSERT_TRUE(agents.ok()) << agents.error();
  ASSERT_EQ(agents->size(), 2u);
  EXPECT_EQ((*agents)[0].name, "ada");
  EXPECT_EQ((*agents)[1].url, gateway("bob"));

  auto fetches = requests_to("/me/agents");
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0]["headers"]["authorization"], std::string("Bearer ") + conv_test::kGlobal);

  // The copy that connecting checks against, under the tenant base.
  auto remembered = coordinator::VERIFIED_ROSTER.fresh(base_, conv_test::kGlobal);
  ASSERT_TRUE(remembered.has_value());
  EXPECT_EQ(*remembered, *agents);

  auto saved = store::get_roster(dir_, base_);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->agents, *agents);
  EXPECT_GE(saved->saved_at, before);
  EXPECT_LE(saved->saved_at, coordinator::now_epoch());

  // No cache answers a second call: it asks again.
  ASSERT_TRUE(list().ok());
  EXPECT_EQ(requests_to("/me/agents").size(), 2u);
}

TEST_F(RosterCommands, AnUnwritableRosterFileStillAnswers) {
  roster({"ada"});
  std::filesystem::create_directories(dir_ / "roster.json" / "in-the-way");
  auto agents = list();
  ASSERT_TRUE(agents.ok()) << agents.error();
  ASSERT_EQ(agents->size(), 1u);
  EXPECT_FALSE(store::get_roster(dir_, base_).has_value());
}

TEST_F(RosterCommands, FailuresPassThroughAndSaveNothing) {
  struct Case {
    const char* what;
    J rule;  // for GET /me/agents; null: no session at all
    std::string error;
  } cases[] = {
      {"expired", {{"status", 401}}, "session expired — sign in again"},
      {"refused", {{"status", 503}}, "/me/agents returned 503 Service Unavailable"},
      {"no session", nullptr, "not signed in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto fetched = requests_to("/me/agents").size();
    if (c.rule.is_null()) {
      (void)vault::backend::forget(coordinator::global_session_key(base_));
    } else {
      J rule = c.rule;
      rule["method"] = "GET";
      rule["path"] = "/me/agents";
      RosterCommands::c().script(rule);
    }
    auto agents = list();
    ASSERT_FALSE(agents.ok());
    EXPECT_EQ(agents.error(), c.error);
    EXPECT_FALSE(store::get_roster(dir_, base_).has_value());
    EXPECT_EQ(requests_to("/me/agents").size(), fetched + (c.rule.is_null() ? 0 : 1));
  }
}

TEST_F(RosterCommands, ASilentCoordinatorFailsTheListInsteadOfHanging) {
  c().script({{"method", "GET"}, {"path", "/me/agents"}, {"stall", "head"}});
  // The tests' request time-out is 3 s, far inside the wait.
  auto listed = std::async(std::launch::async, [&] { return list(); });
  ASSERT_TRUE(testing_support::ready(listed)) << "the list waited on the silent coordinator";
  auto agents = listed.get();
  ASSERT_FALSE(agents.ok());
  EXPECT_EQ(agents.error().rfind("list agents: ", 0), 0u) << agents.error();
}

TEST(WarmNames, OnlyTheFirst64TrimmedAndBoundedNames) {
  std::vector<std::string> names;
  names.push_back("  padded\t");
  names.push_back("   ");
  names.push_back("");
  names.push_back(std::string(129, 'x'));
  names.push_back(std::string(128, 'y'));
  while (names.size() < 64) names.push_back("n" + std::to_string(names.size()));
  for (int i = 0; i < 6; ++i) names.push_back("beyond" + std::to_string(i));
  ASSERT_EQ(names.size(), 70u);

  auto kept = roster::warm_names(names);
  // Three skipped entries still count toward the 64.
  ASSERT_EQ(kept.size(), 61u);
  EXPECT_EQ(kept[0], "padded");
  EXPECT_EQ(kept[1], std::string(128, 'y'));
  EXPECT_EQ(kept.back(), "n63");
  for (const auto& k : kept) EXPECT_EQ(k.rfind("beyond", 0), std::string::npos);
}

TEST(WarmReason, CutByCharactersNotBytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {std::string(100, 'r'), std::string(64, 'r')},
      {std::string(64, 'r'), std::string(64, 'r')},
      {"", ""},
      // "é" is two bytes: 70 of them keep 64 characters, 128 bytes.
      {[] {
         std::string s;
         for (int i = 0; i < 70; ++i) s += "\xC3\xA9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 64; ++i) s += "\xC3\xA9";
         return s;
       }()},
      // A four-byte character straddling the cut stays whole.
      {std::string(63, 'a') + "\xF0\x9F\x94\xA5" + "zz", std::string(63, 'a') + "\xF0\x9F\x94\xA5"},
  };
  for (const auto& c : cases) EXPECT_EQ(roster::cut_reason(c.in), c.out) << c.in.size();
}

TEST_F(RosterCommands, WarmsEachAcceptedNameInTheBackground) {
  const std::string reason(100, 'h');
  auto started = roster::warm_agents(dir_, {" ada ", "", std::string(129, 'z'), "bob"}, reason);
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(conv_test::eventually([&] { return warm_requests().size() == 2; }));
  std::set<std::string> paths;
  for (auto& r : warm_requests()) {
    paths.insert(r["path"].get<std::string>());
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["headers"]["authorization"], std::string("Bearer ") + conv_test::kGlobal);
    EXPECT_EQ(J::parse(r["body"].get<std::string>()),
              J({{"reason", std::string(64, 'h')}, {"surface", "agent"}}));
  }
  EXPECT_EQ(paths,
            (std::set<std::string>{"/me/agents/ada/warm-intents", "/me/agents/bob/warm-intents"}));
}

TEST_F(RosterCommands, WarmingNeverWaitsForOrReportsTheWarmUps) {
  // One warm-up is refused, the other meets a coordinator that never answers.
  c().script({{"method", "POST"}, {"path", "/me/agents/ada/warm-intents"}, {"status", 500}});
  c().script({{"method", "POST"}, {"path", "/me/agents/bob/warm-intents"}, {"stall", "head"}});
  // A warm_agents that waited for the silent warm-up could not return
  // within the wait below.
  std::future<core::Status> warming;
  bool returned = false;
  {
    const conv_test::PatientCoordinator patient;
    warming = std::async(std::launch::async, [&] {
      return roster::warm_agents(dir_, {"ada", "bob"}, "roster");
    });
    returned = testing_support::ready(warming);
    // The patient time-out stays until both warm-ups have sent, and so read it.
    EXPECT_TRUE(conv_test::eventually([&] { return warm_requests().size() == 2; }));
  }
  ASSERT_TRUE(returned) << "warm_agents waited for the warm-ups";
  EXPECT_TRUE(warming.get().ok());
}

TEST_F(RosterCommands, WarmingWithoutASessionFailsAndSendsNothing) {
  (void)vault::backend::forget(coordinator::global_session_key(base_));
  auto started = roster::warm_agents(dir_, {"ada"}, "hover");
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "not signed in");
  // Signed in again, a later warm-up shows what reached the coordinator:
  // its own request alone, none left over from the refused call.
  ASSERT_TRUE(coordinator::save_session(base_, conv_test::kGlobal).ok());
  ASSERT_TRUE(roster::warm_agents(dir_, {"bob"}, "hover").ok());
  ASSERT_TRUE(conv_test::eventually([&] { return !warm_requests().empty(); }));
  const auto sent = warm_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["path"], "/me/agents/bob/warm-intents");
}

}  // namespace
