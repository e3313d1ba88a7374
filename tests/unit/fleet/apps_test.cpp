// Agent apps: the slug rule, the token answer, the refusal texts the page
// reads the status from, the single retry after 401, and what a hostile agent
// meets.
#include "fleet/apps.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "agents.hpp"
#include "patient_coordinator.hpp"

namespace {

using fleet_test::json;

// Exercises the app commands against a fake agent whose answers are scripted case by case. Most
// tests connect, script the mint path through answer_mint, call the command and compare its result
// or error text, with mints() and grants() counting what was really sent. Rules are matched newest
// first, so the order of answer_mint calls decides which answer comes first. Tables that change
// the agent's behaviour reset it before each case. The later tests cover locking during a mint and
// agents that stall, break off or never stop sending.
class Apps : public fleet_test::AgentTest {
 protected:
  // The rule is taken by value, so adding the method and path leaves the caller's table row as it
  // was for its failure messages.
  void answer_mint(json rule) {
    rule["method"] = "POST";
    rule["path"] = "/ag/apps/my-app/token";
    agent().script(rule);
  }
  // Counts requests on the mint path whatever their answer was, so refused attempts are included.
  std::size_t mints() { return agent().recorded("/ag/apps/my-app/token").size(); }
};

TEST(AppHttpError, WritesTheBareStatusNumber) {
  struct Case {
    const char* label;
    long status;
    const char* text;
  } cases[] = {
      {"app token", 403, "app token: HTTP 403"},
      {"delete app", 404, "delete app: HTTP 404"},
      {"app token", 599, "app token: HTTP 599"},
      {"delete app", 500, "delete app: HTTP 500"},
  };
  // No reason phrase is added, not even for 403, which has a standard one. The text ends with the
  // number, so a reader can take the status from the end.
  for (const auto& c : cases) EXPECT_EQ(fleet::app_http_error(c.label, c.status), c.text);
}

TEST_F(Apps, TheSlugRuleComesBeforeTheSessionLookup) {
  struct Case {
    // The length limit is pinned from both sides: 48 letters pass and 49 fail. A lone "-" is a
    // valid slug, while upper case, "_", "." and bytes outside ASCII are not.
    std::string slug;
    bool valid;
  } cases[] = {
      {std::string(48, 'a'), true},
      {"a-0-z", true},
      {"-", true},
      {std::string(49, 'a'), false},
      {"", false},
      {"My-app", false},
      {"my_app", false},
      {"my.app", false},
      {"..", false},
      {"app/x", false},
      {"caf\xc3\xa9", false},
      {"a b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fleet::valid_slug(c.slug), c.valid) << c.slug;
    // No session has the id "not connected". A valid slug therefore gets as far as the lookup and
    // fails there, giving "Not connected to not connected.", while an invalid one stops earlier
    // with the slug text.
    auto token = fleet::app_token(state_, "not connected", c.slug);
    auto removed = fleet::delete_app(state_, "not connected", c.slug);
    const std::string expected =
        c.valid ? "Not connected to not connected." : "invalid app slug: " + c.slug;
    EXPECT_EQ(token.error(), expected);
    EXPECT_EQ(removed.error(), expected);
  }
  EXPECT_TRUE(requests().empty());
}

TEST_F(Apps, TheTokenAnswerKeepsItsMembersAndGainsTheAppUrl) {
  connect();
  // The agent sends a url of its own, which must be replaced by one built on the session's
  // endpoint. The token is escaped as one segment there, "t/1 x" becoming "t%2F1%20x", but stays
  // unchanged in its own member.
  answer_mint({{"body", R"({"expires_at":1712345678,"token":"t/1 x","url":"https://evil/"})"}});
  auto answer = fleet::app_token(state_, id(), "my-app");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"expires_at":1712345678,"token":"t/1 x","url":")" +
                                agent().url("/ag") + R"(/apps/my-app/t/t%2F1%20x/"})");
}

TEST_F(Apps, MintAnswersThatAreNotATokenFail) {
  connect();
  struct Case {
    // The token becomes a path segment of the app URL, so ".." and "" count as no token even
    // though they are strings. Text that does not parse as JSON gets the decoding error, and a
    // refusal status is reported without its body.
    json rule;
    std::string error;
  } cases[] = {
      {{{"body", R"({"token":5})"}}, "apps token: no token in response"},
      {{{"body", R"(["token"])"}}, "apps token: no token in response"},
      {{{"body", R"({"token":null})"}}, "apps token: no token in response"},
      {{{"body", R"({"token":".."})"}}, "apps token: no token in response"},
      {{{"body", R"({"token":""})"}}, "apps token: no token in response"},
      {{{"body", "<html>not json"}}, "error decoding response body"},
      {{{"body", R"({"token":"a"} trailing)"}}, "error decoding response body"},
      {{{"status", 403}, {"body", R"({"detail":"you may not"})"}}, "app token: HTTP 403"},
      {{{"status", 500}, {"body", "broken"}}, "app token: HTTP 500"},
  };
  for (auto& c : cases) {
    agent().reset();
    answer_mint(c.rule);
    auto answer = fleet::app_token(state_, id(), "my-app");
    ASSERT_FALSE(answer.ok()) << c.rule.dump();
    EXPECT_EQ(answer.error(), c.error) << c.rule.dump();
  }
}

TEST_F(Apps, DeleteReadsOnlyTheStatus) {
  connect();
  // A 204 has no body, so success here cannot depend on parsing one.
  agent().script({{"method", "DELETE"}, {"path", "/ag/apps/old"}, {"status", 204}, {"times", 1}});
  EXPECT_TRUE(fleet::delete_app(state_, id(), "old").ok());
  agent().script({{"method", "DELETE"}, {"path", "/ag/apps/old"}, {"status", 404}});
  EXPECT_EQ(fleet::delete_app(state_, id(), "old").error(), "delete app: HTTP 404");
}

TEST_F(Apps, A401IsRetriedOnceWithAFreshTokenOnlyForClientCredentials) {
  connect(fleet_test::client_credentials(grant_url()));
  // Rules are tried newest first: the single 401 comes before the answer.
  answer_mint({{"body", R"({"token":"ok"})"}});
  answer_mint({{"status", 401}, {"times", 1}});
  ASSERT_TRUE(fleet::app_token(state_, id(), "my-app").ok());
  auto sent = agent().recorded("/ag/apps/my-app/token");
  ASSERT_EQ(sent.size(), 2u);
  // Two different tokens show that the retry asked for a new grant and did not send the refused
  // token again.
  EXPECT_EQ(sent[0]["headers"]["authorization"], "Bearer tok-1");
  EXPECT_EQ(sent[1]["headers"]["authorization"], "Bearer tok-2");

  // The reset also empties the recording, so the count of two below belongs to this call alone:
  // the first try and its one retry, after which the 401 is reported.
  agent().reset();
  answer_mint({{"status", 401}});
  EXPECT_EQ(fleet::app_token(state_, id(), "my-app").error(), "app token: HTTP 401");
  EXPECT_EQ(mints(), 2u);

  // A static token gets no second try.
  agent().reset();
  // This registers a session with the static token under the same id, so the next call finds it in
  // place of the client-credentials one.
  connect(fleet_test::bearer("static"));
  answer_mint({{"status", 401}});
  EXPECT_EQ(fleet::app_token(state_, id(), "my-app").error(), "app token: HTTP 401");
  EXPECT_EQ(mints(), 1u);
  EXPECT_EQ(grants(), 0u);
}

TEST_F(Apps, ListingGivesTheBodyUnreadAndRefusalsCarryTheStatusAndBody) {
  connect();
  agent().script({{"method", "GET"}, {"path", "/ag/apps"}, {"body", "not even json"}});
  EXPECT_EQ(*fleet::list_apps(state_, id()), "not even json");
  agent().script({{"method", "GET"}, {"path", "/ag/apps"}, {"status", 503}, {"body", "later"}});
  // Unlike the mint and delete errors, a listing error carries the method, URL, reason phrase and
  // body.
  EXPECT_EQ(fleet::list_apps(state_, id()).error(),
            "GET " + agent().url("/ag/apps") + ": HTTP 503 Service Unavailable: later");
}

TEST_F(Apps, TheMintRunsWithoutHoldingTheConnection) {
  auto session = connect();
  // The delay must stay longer than the one second the lock attempt below may wait. If the mint
  // held the connection for its 1.5 seconds, the attempt would then give up first and the test
  // would fail.
  answer_mint({{"body", R"({"token":"slow"})"}, {"delay_ms", 1500}});
  std::thread mint([&] { EXPECT_TRUE(fleet::app_token(state_, id(), "my-app").ok()); });
  // Waiting until the agent has recorded the mint makes sure the lock is tried during the request
  // and not before it starts.
  ASSERT_TRUE(fleet_test::eventually([&] { return mints() == 1; }));
  // The request is in flight; the connection is free for anyone else.
  EXPECT_TRUE(session->connection.try_lock_for(std::chrono::seconds(1)));
  // The thread uses the fixture's state_, so it must end before the test does.
  mint.join();
}

TEST_F(Apps, HostileAgentsEndInAnErrorWithinTheBounds) {
  connect();
  struct Case {
    const char* what;
    json rule;
    const char* starts;
    // Set for the endless case alone, whose limit is 16777216 bytes, that is 16 * 1024 * 1024.
    bool cap = false;
  } cases[] = {
      // Only a bound can end these waits, as the time-out's own text says; a
      // call that hangs is ended by the run's time-out.
      {"silent", {{"stall", "head"}}, "app token: Timeout was reached: "},
      {"silent after the head", {{"stall", "after-head"}}, "app token: Timeout was reached: "},
      {"cut mid-body", {{"cut", true}, {"body", R"({"token":"abcdefgh"})"}}, "app token: "},
      {"endless", {{"endless", "{"}}, "app token: response body exceeds 16777216 bytes", true},
      {"garbage", {{"body", "\x01\x02garbage"}}, "error decoding response body"},
  };
  for (auto& c : cases) {
    agent().reset();
    answer_mint(c.rule);
    // The cap case waits as long as the bytes take, so that only the cap can
    // end it however slowly a busy machine moves them.
    std::optional<testing_support::PatientCoordinator> patient;
    // Made before the call and destroyed at the end of the iteration, so the longer bound does not
    // carry over to another case.
    if (c.cap) patient.emplace();
    auto answer = fleet::app_token(state_, id(), "my-app");
    ASSERT_FALSE(answer.ok()) << c.what;
    // Compared by prefix, because the rest is detail from the transport or the parser.
    EXPECT_TRUE(answer.error().starts_with(c.starts)) << c.what << ": " << answer.error();
  }
  // The listing runs on the connection's own client and its bound.
  agent().reset();
  agent().script({{"method", "GET"}, {"path", "/ag/apps"}, {"stall", "head"}});
  auto listed = fleet::list_apps(state_, id());
  ASSERT_FALSE(listed.ok());
  EXPECT_TRUE(listed.error().starts_with("GET " + agent().url("/ag/apps") + ": "))
      << listed.error();
}

}  // namespace
