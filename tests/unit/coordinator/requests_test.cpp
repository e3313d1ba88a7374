// Requests of the shared client against the fake coordinator: headers,
// time-outs, the one request road and warm intents.
#include "coordinator/answers.hpp"
#include "coordinator/http.hpp"
#include "coordinator/request.hpp"
#include "coordinator/tenant.hpp"
#include "coordinator/warm.hpp"
#include "fixture.hpp"

namespace {

using fixture::J;
using fixture::Peer;

// Built on the plain test class, as these tests use no keyring; they also run where the
// KeyringTest fixtures are skipped.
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
    // setup.cpp sets this version with spaces and a line feed around it, so the header also shows
    // that it is trimmed.
    EXPECT_EQ(r["headers"]["x-corvane-client-version"], "9.9.9-test");
    EXPECT_EQ(r["headers"]["x-corvane-client-platform"], "linux");
    EXPECT_EQ(r["headers"]["authorization"], "Bearer cvs1_t");
    EXPECT_FALSE(r["headers"].contains("user-agent"));
  }
}

TEST_F(CoordinatorRequests, StalledAnswersEndAtTheirTimeOuts) {
  // The peer takes each request and sends no part of an answer, so the calls below end by their
  // own bounds. setup.cpp sets these to 1500 ms for a request and 800 ms for the Cell calls.
  c().script({{"path", "*"}, {"stall", "head"}});
  auto identity = coordinator::me(c().base(), "cvs1_t");
  ASSERT_FALSE(identity.ok());
  EXPECT_TRUE(identity.error().starts_with("reach coordinator: ")) << identity.error();
  auto verified = coordinator::verify_direct_cell_identity(c().base(), "cvcel_x", 1, {});
  ASSERT_FALSE(verified.ok());
  EXPECT_TRUE(verified.error().starts_with("verify Cell identity: ")) << verified.error();
  coordinator::revoke_cell_session(c().base(), "cvcel_x");  // returns, reports nothing
  auto job = coordinator::run({c().base(), "b"}, {.method = "POST",
                                                  .to = coordinator::Segments{"jobs"},
                                                  .body = J::object(),
                                                  .phrase = "create job"});
  ASSERT_FALSE(job.ok());
  EXPECT_TRUE(job.error().starts_with("create job: ")) << job.error();
  // Without a phrase the cause stands alone.
  auto bare = coordinator::send({c().base(), "b"}, {.to = coordinator::Segments{"me"}});
  ASSERT_FALSE(bare.ok());
  // The text is libcurl's own description of its time-out code, not one written by the client.
  EXPECT_TRUE(bare.error().starts_with("Timeout was reached")) << bare.error();
}

TEST_F(CoordinatorRequests, TheRoadSendsWhatTheRequestSaysAndNothingElse) {
  c().script({{"path", "*"}, {"body", {{"ok", true}}}});
  // The second row joins a base ending in a slash to a path starting with one and gets a single
  // slash; its body, written with z first, arrives sorted by key. The third has an empty token, so
  // no Authorization header is sent, and its whole URL makes the empty base harmless.
  struct Case {
    coordinator::BaseAndToken session;
    coordinator::Request request;
    const char* line;    // method, path and query as received
    const char* body;    // null: none
    const char* bearer;  // null: no Authorization header
  } cases[] = {
      {{c().base(), "cvs1_t"},
       {.to = coordinator::Segments{"rooms", "a b"}, .query = {{"limit", "5"}}},
       "GET /rooms/a%20b?limit=5",
       nullptr,
       "Bearer cvs1_t"},
      {{c().base() + "/", "cvs1_t"},
       {.method = "POST",
        .to = coordinator::PastedPath{"/me/inbox/read"},
        .body = J::parse(R"({"z":1,"a":[true]})")},
       "POST /me/inbox/read",
       R"({"a":[true],"z":1})",
       "Bearer cvs1_t"},
      {{"", ""},
       {.method = "DELETE", .to = coordinator::WholeUrl{c().base() + "/apps/x"}},
       "DELETE /apps/x",
       nullptr,
       nullptr},
      {{c().base(), "cvs1_t"},
       {.method = "DELETE", .to = coordinator::Segments{"rooms", "r1"}, .empty_length = true},
       "DELETE /rooms/r1",
       nullptr,
       "Bearer cvs1_t"},
  };
  for (const auto& k : cases) {
    // reset() drops the rules as well as the records, so the rule is scripted again for each row,
    // and the count of one below belongs to this row alone.
    c().reset();
    c().script({{"path", "*"}, {"body", {{"ok", true}}}});
    auto out = coordinator::run(k.session, k.request);
    ASSERT_TRUE(out.ok()) << k.line << " " << out.error();
    EXPECT_EQ(out->dump(), R"({"ok":true})");
    auto recorded = c().requests();
    ASSERT_EQ(recorded.size(), 1u) << k.line;
    const auto& r = recorded[0];
    // The peer records path and query apart, the query with its question mark, so joining them
    // gives the target as it was sent.
    EXPECT_EQ(r["method"].get<std::string>() + " " + r["path"].get<std::string>() +
                  r["query"].get<std::string>(),
              k.line);
    if (k.body) {
      EXPECT_EQ(r["body"], k.body) << k.line;
      EXPECT_EQ(r["headers"]["content-type"], "application/json") << k.line;
    } else {
      EXPECT_EQ(r["body"], "") << k.line;
      EXPECT_FALSE(r["headers"].contains("content-type")) << k.line;
    }
    // A DELETE without a body states its length when the request asks for that; the other rows do
    // not check the header.
    if (k.request.empty_length) {
      EXPECT_EQ(r["headers"]["content-length"], "0");
    }
    if (k.bearer) {
      EXPECT_EQ(r["headers"]["authorization"], k.bearer) << k.line;
    } else {
      EXPECT_FALSE(r["headers"].contains("authorization")) << k.line;
    }
    EXPECT_EQ(r["headers"]["x-corvane-client-version"], "9.9.9-test") << k.line;
  }
}

TEST_F(CoordinatorRequests, TheRoadReadsTheAnswerWithTheMapperItNames) {
  c().script({{"path", "/x"}, {"status", 204}});
  const coordinator::BaseAndToken s{c().base(), "b"};
  coordinator::Request r{.to = coordinator::Segments{"x"}, .label = "get x"};
  // A 204 has no body to parse: the default mapper reports that as a decode error, while
  // answer_json turns it into null.
  EXPECT_EQ(coordinator::run(s, r).error(), coordinator::kDecodeError);
  r.map = coordinator::answer_json;
  EXPECT_TRUE(coordinator::run(s, r)->is_null());
  c().reset();
  c().script({{"path", "/x"}, {"status", 503}, {"body", "busy"}});
  // The message is made from the label and the status; the body text "busy" does not appear in it.
  EXPECT_EQ(coordinator::run(s, r).error(), "get x returned 503 Service Unavailable");
  // A path that cannot be built sends nothing.
  c().reset();
  r.to = coordinator::Segments{".."};
  EXPECT_FALSE(coordinator::run(s, r).ok());
  EXPECT_TRUE(c().requests().empty());
}

TEST_F(CoordinatorRequests, ARequestsOwnBoundsHoldOverTheClients) {
  // More than the request's body cap, and an answer slower than its time-out.
  c().script({{"path", "/big"}, {"body", std::string(2048, 'x')}});
  c().script({{"path", "/slow"}, {"stall", "head"}});
  const coordinator::BaseAndToken s{c().base(), "b"};
  // The 2048 characters exceed this request's own cap of 1024, and the call fails instead of
  // handing over a shortened body.
  auto big = coordinator::send(s, {.to = coordinator::Segments{"big"}, .max_body = 1024});
  ASSERT_FALSE(big.ok());
  EXPECT_TRUE(big.error().starts_with("response body exceeds 1024 bytes")) << big.error();
  // The 200 ms given here take the place of the shared 1500 ms for this one request.
  auto slow = coordinator::send(s, {.to = coordinator::Segments{"slow"},
                                    .timeout = std::chrono::milliseconds(200),
                                    .phrase = "slow"});
  ASSERT_FALSE(slow.ok());
  EXPECT_TRUE(slow.error().starts_with("slow: Timeout was reached")) << slow.error();
}

TEST_F(CoordinatorRequests, WarmIntentTable) {
  // The slash in the agent name has to be escaped. Sent as it is, it would split the name into two
  // segments and miss this rule.
  c().script(
      {{"method", "POST"}, {"path", "/me/agents/a%2Fb/warm-intents"}, {"body", {{"ok", 1}}}});
  auto ok = coordinator::warm_agent(c().base(), "b", "a/b", "connect");
  ASSERT_TRUE(ok.ok()) << ok.error();
  auto recorded = c().requests();
  ASSERT_EQ(recorded.size(), 1u);
  // The caller gives just the reason; warm_agent adds the surface itself.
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
  // A 401 has a fixed text whatever its detail says. For the other statuses here the detail is
  // shown, and without one the message falls back to the status line.
  for (const auto& c2 : cases) {
    c().reset();
    c().script({{"path", "*"}, {"status", c2.status}, {"body", c2.body}});
    auto r = coordinator::warm_agent(c().base(), "b", "scout", "open");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c2.want);
  }
}

}  // namespace
