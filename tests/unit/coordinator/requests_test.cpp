// Requests of the shared client against the fake coordinator: headers,
// time-outs, job creation and warm intents.
#include "coordinator/answers.hpp"
#include "coordinator/http.hpp"
#include "coordinator/tenant.hpp"
#include "coordinator/warm.hpp"
#include "fixture.hpp"

namespace {

using fixture::J;
using fixture::Peer;

class CoordinatorRequests : public ::testing::Test {
 protected:
  void SetUp() override { Peer::coordinator().reset(); }
  Peer& c() { return Peer::coordinator(); }
};

TEST_F(CoordinatorRequests, EveryRequestCarriesTheClientVersionHeaders) {
  c().script({{"method", "GET"}, {"path", "/me"}, {"body", {{"user_id", 1}}}});
  ASSERT_TRUE(coordinator::me(c().base(), "cvs1_t").ok());
  (void)coordinator::warm_agent(c().base(), "cvs1_t", "scout", "connect");
  auto recorded = c().requests();
  ASSERT_EQ(recorded.size(), 2u);
  for (const auto& r : recorded) {
    EXPECT_EQ(r["headers"]["x-corvane-client-version"], "9.9.9-test");
    EXPECT_EQ(r["headers"]["x-corvane-client-platform"], "linux");
    EXPECT_EQ(r["headers"]["authorization"], "Bearer cvs1_t");
    EXPECT_FALSE(r["headers"].contains("user-agent"));
  }
}

TEST_F(CoordinatorRequests, StalledAnswersEndAtTheirTimeOuts) {
  c().script({{"path", "*"}, {"stall", "head"}});
  auto identity = coordinator::me(c().base(), "cvs1_t");
  ASSERT_FALSE(identity.ok());
  EXPECT_TRUE(identity.error().starts_with("reach coordinator: ")) << identity.error();
  auto verified = coordinator::verify_direct_cell_identity(c().base(), "cvcel_x", 1, {});
  ASSERT_FALSE(verified.ok());
  EXPECT_TRUE(verified.error().starts_with("verify Cell identity: ")) << verified.error();
  coordinator::revoke_cell_session(c().base(), "cvcel_x");  // returns, reports nothing
  auto job = coordinator::create_job(c().base(), "b", "t", "k", "g", "p", {});
  ASSERT_FALSE(job.ok());
  EXPECT_TRUE(job.error().starts_with("create job: ")) << job.error();
}

TEST_F(CoordinatorRequests, CreateJobSendsCreateMembersAndKickoffInOrder) {
  c().script({{"method", "POST"}, {"path", "/jobs"}, {"body", {{"id", "j/1"}}}});
  c().script({{"method", "POST"}, {"path", "/jobs/j%2F1/members"}, {"body", J::object()}});
  c().script({{"method", "POST"},
              {"path", "/jobs/j%2F1/kickoff"},
              {"body", {{"job", {{"id", "j/1"}, {"state", "running"}}}}}});
  auto job = coordinator::create_job(c().base(), "cvs1_t", "T", "K", "G", "P", {"scout", "ada"});
  ASSERT_TRUE(job.ok()) << job.error();
  EXPECT_EQ(job->dump(), R"({"id":"j/1","state":"running"})");
  EXPECT_EQ(c().lines(),
            (std::vector<std::string>{"POST /jobs", "POST /jobs/j%2F1/members",
                                      "POST /jobs/j%2F1/members", "POST /jobs/j%2F1/kickoff"}));
  auto recorded = c().requests();
  auto create = J::parse(recorded[0]["body"].get<std::string>());
  ASSERT_TRUE(create["client_ref"].get<std::string>().starts_with("native:"));
  EXPECT_EQ(create["client_ref"].get<std::string>().size(), 7u + 36u);
  create.erase("client_ref");
  EXPECT_EQ(create.dump(),
            R"({"acceptance_tests":{"definition_of_done":"G","owner_review_required":true},)"
            R"("budget":{},"goal":"G","kind":"K","origin_kind":"chat","policy":{},)"
            R"("privacy_boundary":"P","title":"T","visibility":"members"})");
  EXPECT_EQ(recorded[2]["body"], R"({"permissions":["read","comment","work"],"principal_id":"ada",)"
                                 R"("principal_kind":"agent","role":"participant"})");
  EXPECT_EQ(recorded[3]["body"], R"({"candidate_agents":["scout","ada"]})");
}

TEST_F(CoordinatorRequests, CreateJobStopsAtTheFirstFailure) {
  c().script({{"method", "POST"}, {"path", "/jobs"}, {"body", {{"id", "j1"}}}});
  // Newest rules answer first: one success, then 403.
  c().script({{"method", "POST"}, {"path", "/jobs/j1/members"}, {"status", 403}});
  c().script(
      {{"method", "POST"}, {"path", "/jobs/j1/members"}, {"body", J::object()}, {"times", 1}});
  auto job = coordinator::create_job(c().base(), "b", "t", "k", "g", "p", {"a1", "a2"});
  ASSERT_FALSE(job.ok());
  EXPECT_EQ(job.error(), "add Job member returned 403 Forbidden");
  EXPECT_EQ(c().lines().size(), 3u);

  c().reset();
  c().script({{"method", "POST"}, {"path", "/jobs"}, {"body", {{"id", 12}}}});
  auto numeric = coordinator::create_job(c().base(), "b", "t", "k", "g", "p", {"a1"});
  ASSERT_FALSE(numeric.ok());
  EXPECT_EQ(numeric.error(), "create job returned no id");
  EXPECT_EQ(c().lines().size(), 1u);

  c().reset();
  c().script({{"method", "POST"}, {"path", "/jobs"}, {"body", {{"id", ".."}}}});
  EXPECT_FALSE(coordinator::create_job(c().base(), "b", "t", "k", "g", "p", {}).ok());
  EXPECT_EQ(c().lines().size(), 1u);  // a ".." id never reaches a URL

  c().reset();
  c().script({{"method", "POST"}, {"path", "/jobs"}, {"body", {{"id", "j2"}}}});
  c().script({{"method", "POST"}, {"path", "/jobs/j2/kickoff"}, {"body", {{"ok", true}}}});
  auto whole = coordinator::create_job(c().base(), "b", "t", "k", "g", "p", {});
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->dump(), R"({"ok":true})");
  EXPECT_EQ(c().lines(), (std::vector<std::string>{"POST /jobs", "POST /jobs/j2/kickoff"}));
}

TEST_F(CoordinatorRequests, WarmIntentTable) {
  c().script(
      {{"method", "POST"}, {"path", "/me/agents/a%2Fb/warm-intents"}, {"body", {{"ok", 1}}}});
  auto ok = coordinator::warm_agent(c().base(), "b", "a/b", "connect");
  ASSERT_TRUE(ok.ok()) << ok.error();
  auto recorded = c().requests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["body"], R"({"reason":"connect","surface":"agent"})");

  struct Case {
    int status;
    J body;
    const char* want;
  } cases[] = {
      {401, {{"detail", "x"}}, "session expired — sign in again"},
      {503, {{"detail", "Waking up"}}, "Waking up"},
      {500, "", "agent warm intent returned 500 Internal Server Error"},
  };
  for (const auto& c2 : cases) {
    c().reset();
    c().script({{"path", "*"}, {"status", c2.status}, {"body", c2.body}});
    auto r = coordinator::warm_agent(c().base(), "b", "scout", "open");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c2.want);
  }
}

}  // namespace
