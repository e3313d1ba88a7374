// Connecting the user's own agents with the workspace session: the roster
// check and its 60-second copy, the card under the gateway, the warm-up.
#include "workspace.hpp"

#include <gtest/gtest.h>

#include "conversations/workspace_agents.hpp"
#include "coordinator/urls.hpp"

namespace {

using conv_test::J;
using conv_test::quick_options;

class WorkspaceAgents : public conv_test::Workspace {
 protected:
  core::Result<a2a::AgentCardInfo> connect(const std::string& url, const std::string& name) {
    return conversations::connect_my_agent(state_, dir_, url, name, quick_options());
  }
};

TEST_F(WorkspaceAgents, ConnectsWithTheTenantBearerAtTheRostersUrl) {
  roster({"bob"});
  card("bob", {{"cc",
                {{"type", "oauth2"},
                 {"flows",
                  {{"clientCredentials",
                    {{"tokenUrl", "https://t.example/token"}, {"scopes", J::object()}}}}}}}});
  c().script({{"method", "POST"}, {"path", "/me/agents/bob/warm-intents"}, {"body", J::object()}});
  // The page's text lacks the closing slash; the roster's URL has it.
  const std::string id = base_ + "/a/bob";
  auto info = connect(id, "  bob ");
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->card.url, gateway("bob"));
  EXPECT_EQ(info->auth.kind, a2a::AuthKind::Kind::OAuth2ClientCredentials);

  auto session = state_.get(id);
  ASSERT_TRUE(session.ok());
  EXPECT_EQ((*session)->agent_name, std::optional<std::string>("bob"));
  EXPECT_EQ((*session)->workspace, app_state::DesktopWorkspace::make(base_, conv_test::kGlobal));
  {
    auto connection = (*session)->connection.lock();
    EXPECT_EQ(connection->url, gateway("bob"));
    // The card's client credentials are not used: the tenant bearer is.
    EXPECT_EQ(*connection->bearer(), std::optional<std::string>(conv_test::kGlobal));
  }
  auto fetches = requests_to("/a/bob/.well-known/agent-card.json");
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0]["headers"]["authorization"], std::string("Bearer ") + conv_test::kGlobal);
  ASSERT_TRUE(conv_test::eventually(
      [&] { return requests_to("/me/agents/bob/warm-intents").size() == 1; }));
  EXPECT_EQ(requests_to("/me/agents/bob/warm-intents")[0]["body"],
            R"({"reason":"connect","surface":"agent"})");
}

TEST_F(WorkspaceAgents, RefusalsComeBeforeAndLeaveTheMapAsItWas) {
  roster({"bob", "carol"});
  card("bob");
  const std::string long_name(129, 'n');
  struct Case {
    std::string url, name, error;
  } cases[] = {
      {gateway("bob"), "   ", std::string(conversations::kInvalidFleetName)},
      {gateway("bob"), long_name, std::string(conversations::kInvalidFleetName)},
      {gateway("bob"), "Bob", std::string(conversations::kNotAWorkspaceAgent)},
      {gateway("carol"), "bob", std::string(conversations::kNotAWorkspaceAgent)},
      {"not a url", "bob", "invalid agent endpoint URL: relative URL without a base"},
  };
  for (const auto& c : cases) {
    auto r = connect(c.url, c.name);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  EXPECT_TRUE(state_.session_count() == 0u);
  // A 128-byte name passes the check (and then is not in the roster).
  EXPECT_EQ(connect(gateway("bob"), std::string(128, 'n')).error(),
            conversations::kNotAWorkspaceAgent);

  (void)vault::backend::forget(coordinator::global_session_key(base_));
  EXPECT_EQ(connect(gateway("bob"), "bob").error(), "not signed in");
}

TEST_F(WorkspaceAgents, TheRosterIsListedOncePerMinuteAndAgainForANewAgent) {
  roster({"bob"});
  card("bob");
  card("carol");
  ASSERT_TRUE(connect(gateway("bob"), "bob").ok());
  ASSERT_TRUE(connect(gateway("bob"), "bob").ok());
  EXPECT_EQ(requests_to("/me/agents").size(), 1u);
  // Fresh copy, but carol was added a moment ago: the full check finds her.
  roster({"bob", "carol"});
  ASSERT_TRUE(connect(gateway("carol"), "carol").ok());
  EXPECT_EQ(requests_to("/me/agents").size(), 2u);
  // A failed listing is refused with its text.
  c().script({{"method", "GET"}, {"path", "/me/agents"}, {"status", 401}});
  coordinator::forget_verified_roster();
  EXPECT_EQ(connect(gateway("bob"), "bob").error(), "session expired — sign in again");
}

// The copy's boundary on a clock of the test's own.
TEST(VerifiedRosterCopy, AnswersForUnderSixtySecondsAndTheSameBearerOnly) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  coordinator::VerifiedRosterCell cell([&] { return now; });
  store::MyAgent bob;
  bob.name = "bob";
  bob.url = "https://c.example/a/bob";
  cell.remember("https://c.example", "tok", {bob});
  const auto start = now;
  const std::string url = *coordinator::normalize_agent_endpoint_url("https://c.example/a/bob");
  struct Case {
    std::chrono::milliseconds after;
    const char* base;
    const char* bearer;
    const char* name;
    bool applies, found;
  } cases[] = {
      {std::chrono::milliseconds(0), "https://c.example", "tok", "bob", true, true},
      {std::chrono::milliseconds(59'999), "https://c.example", "tok", "bob", true, true},
      {std::chrono::milliseconds(60'000), "https://c.example", "tok", "bob", false, false},
      {std::chrono::milliseconds(10), "https://c.example", "tok2", "bob", false, false},
      {std::chrono::milliseconds(10), "https://c.example/", "tok", "bob", false, false},
      {std::chrono::milliseconds(10), "https://c.example", "tok", "Bob", true, false},
      {std::chrono::milliseconds(10), "https://c.example", "tok", "bob ", true, false},
  };
  for (const auto& c : cases) {
    now = start + c.after;
    auto m = cell.match(c.base, c.bearer, url, c.name);
    ASSERT_EQ(m.has_value(), c.applies) << c.after.count() << " " << c.bearer << " " << c.name;
    if (m) {
      EXPECT_EQ(m->has_value(), c.found) << c.name;
    }
  }
  // The given URL must already be normalised: without the slash it does not match.
  now = start;
  auto raw = cell.match("https://c.example", "tok", "https://c.example/a/bob", "bob");
  ASSERT_TRUE(raw);
  EXPECT_FALSE(*raw);
}

}  // namespace
