// The viewer's token, fallback and diagnostics requests as they reach a real
// agent endpoint and the coordinator, and what the page gets back: the
// reply unchanged, or a DesktopTokenError only the server can make retryable.
#include "viewer_tokens/tokens.hpp"

#include <gtest/gtest.h>

#include "../../support/command_call.hpp"
#include "../a2a_client/fake_agent.hpp"
#include "../coordinator/fixture.hpp"

namespace {

using fixture::J;
using viewer_tokens::DesktopTokenError;

// sign_in() saves this text as the global session, and the host test expects it back behind
// "Bearer " in the authorization header.
constexpr const char* kGlobal = "cvs1_viewer";

// Agent routes run through state_, which connect() fills; host routes run through dir_, which
// sign_in() or not_signed_in() fills. The two fakes are reached through static accessors and are
// not members, so SetUp resets them to keep one test's rules and recorded requests out of the
// next.
class ViewerTokens : public fixture::KeyringTest {
 protected:
  void SetUp() override {
    fixture::KeyringTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone, so this
    // override has to stop by itself.
    if (IsSkipped()) return;
    ASSERT_TRUE(agent().running());
    agent().reset();
    coordinator().reset();
  }
  void TearDown() override {
    // googletest runs TearDown even when SetUp skipped or failed, so the flag keeps this from
    // forgetting a session that was not saved. The result is dropped because the test's verdict is
    // already settled.
    if (signed_in_) (void)vault::backend::forget(coordinator::global_session_key(base()));
  }
  static a2a_test::FakeAgent& agent() { return a2a_test::FakeAgent::main(); }
  static fixture::Peer& coordinator() { return fixture::Peer::coordinator(); }
  std::string base() { return coordinator().base(); }
  void sign_in() {
    ASSERT_TRUE(store::save_coordinator(dir_, {base(), std::nullopt, std::nullopt}).ok());
    ASSERT_TRUE(coordinator::save_session(base(), kGlobal).ok());
    // Set last on purpose: a failing ASSERT_ above returns from this helper, and the flag stays
    // false.
    signed_in_ = true;
  }
  // Saves the coordinator's address without a session, so that a host request fails for want of
  // the session and not for want of a coordinator.
  void not_signed_in() {
    ASSERT_TRUE(store::save_coordinator(dir_, {base(), std::nullopt, std::nullopt}).ok());
  }
  // An agent connected at `path` of the fake agent, with a bearer or none.
  void connect(const std::string& id, const std::string& path, bool bearer) {
    a2a::AgentCard card;
    card.url = agent().url(path);
    a2a::AuthConfig auth;
    // Without a bearer, auth keeps its default value, and the connection then sends no
    // authorization header at all.
    if (bearer) auth.value = a2a::AuthConfig::Bearer{"agent-secret"};
    auto c = a2a::Connection::create(card, auth);
    ASSERT_TRUE(c.ok());
    // The connection is moved into state_, so from here on a test reaches the agent by its id
    // alone.
    state_.register_session(id, std::move(*c), std::nullopt, std::nullopt);
  }
  // The page's view of a token answer: {"ok": reply} or {"error": record}.
  J token(const std::string& id, const std::string& path = "/livekit-token") {
    // The codecs stand in an order that is not alphabetical, so a sorted list would show up in the
    // body that the first test compares.
    return seen(viewer_tokens::request_token(viewer_tokens::agent_target(state_, id, path),
                                             {"h265", "av1", "h264"}));
  }
  J host_token(const std::string& host) {
    return seen(viewer_tokens::request_token(
        viewer_tokens::host_target(dir_, host, "livekit-viewer-token"), {"h264"}));
  }
  // Folds both outcomes into one value, so a single EXPECT_EQ covers them and a mismatch prints
  // the whole reply or record.
  static J seen(const core::Result<J, DesktopTokenError>& r) {
    if (r) return {{"ok", *r}};
    return {{"error", coordinator::to_json(r.error())}};
  }
  // An expectation that leaves out `retryable` still checks it: the default demands that the
  // failure be final.
  static J failure(std::string code, std::string reason, bool retryable = false) {
    return {{"error", {{"code", code}, {"reason", reason}, {"retryable", retryable}}}};
  }
  // Gives "ok" for success, which carries no value of interest, and otherwise the bare error text.
  // The first prefix goes before a transport failure, the second before an HTTP status; a target
  // that could not be made keeps its own text without either.
  std::string report(const core::Result<viewer_tokens::Target>& target) {
    auto done = viewer_tokens::report(target, J::object(),
                                      "livekit fallback: ", "livekit-fallback returned ");
    return done ? "ok" : done.error();
  }
  app_state::AppState state_;
  bool signed_in_ = false;
};

TEST_F(ViewerTokens, AnAgentIsAskedAtItsUrlWithItsBearerAndTheCodecsInOrder) {
  // The trailing slashes are deliberate: "/auth///" joined with "/livekit-token" has to arrive as
  // "/auth/livekit-token".
  connect("ada", "/auth///", true);
  EXPECT_EQ(token("ada"), J({{"ok",
                              {{"url", "wss://media.example/room"},
                               {"token", "lk-viewer"},
                               {"diagnostic_id", "diag-1"},
                               {"input_enabled", true},
                               {"codec", "h265"},
                               {"publisher_count", 1}}}}));
  // Asked with the bare route, recorded() also finds the request that came in under "/auth", so
  // the full path needs its own check below.
  auto sent = agent().recorded("/livekit-token");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["path"], "/auth/livekit-token");
  EXPECT_EQ(sent[0]["method"], "POST");
  EXPECT_EQ(sent[0]["body"], R"({"video_codecs":["h265","av1","h264"]})");
  EXPECT_EQ(sent[0]["headers"]["authorization"], "Bearer agent-secret");
  EXPECT_EQ(sent[0]["headers"]["content-type"], "application/json");
}

TEST_F(ViewerTokens, AnAgentWithoutAuthenticationGetsNoAuthorization) {
  connect("bob", "/open", false);
  ASSERT_TRUE(token("bob").contains("ok"));
  auto sent = agent().recorded("/livekit-token");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0]["headers"].contains("authorization"));
  // The same agent behind the endpoint that wants a bearer is refused as expired.
  connect("carl", "/auth", false);
  EXPECT_EQ(token("carl"), failure("session_expired", "session expired — sign in again"));
}

TEST_F(ViewerTokens, AClientCredentialsAgentFetchesItsBearerOnceAndFailsWithoutIt) {
  a2a::AgentCard card;
  card.url = agent().url("/cc");
  a2a::AuthConfig auth;
  auth.value =
      a2a::AuthConfig::OAuth2ClientCredentials{agent().url("/token"), "id", "secret", std::nullopt};
  auto c = a2a::Connection::create(card, auth);
  ASSERT_TRUE(c.ok());
  state_.register_session("cc", std::move(*c), std::nullopt, std::nullopt);
  ASSERT_TRUE(token("cc").contains("ok"));
  ASSERT_TRUE(token("cc").contains("ok"));
  EXPECT_EQ(agent().recorded("/token").size(), 1u);  // cached on the connection
  auto sent = agent().recorded("/livekit-token");
  ASSERT_EQ(sent.size(), 2u);
  // The second request carries the token fetched for the first one, which the single "/token"
  // request above confirms.
  EXPECT_EQ(sent[1]["headers"]["authorization"], "Bearer tok-1");
  // A token that cannot be had is the request's failure, before anything is sent.
  a2a::AuthConfig refused;
  // The card is the same as before and only the token address differs, so the failure must come
  // from fetching the token.
  refused.value = a2a::AuthConfig::OAuth2ClientCredentials{agent().url("/token?status=401"), "id",
                                                           "secret", std::nullopt};
  auto d = a2a::Connection::create(card, refused);
  ASSERT_TRUE(d.ok());
  state_.register_session("denied", std::move(*d), std::nullopt, std::nullopt);
  auto failed = token("denied");
  EXPECT_EQ(failed["error"]["code"], "desktop_request_failed") << failed;
  // Still the two requests of the first agent: the denied one did not reach the viewer route.
  EXPECT_EQ(agent().recorded("/livekit-token").size(), 2u);
}

TEST_F(ViewerTokens, TheServerDecidesWhatIsRetryable) {
  connect("ada", "/x", false);
  // One code of 65 characters is too long to be passed on; the case that uses it expects
  // "desktop_unavailable" in its place.
  const std::string code65(65, 'c');
  struct Case {
    int status;
    J body;
    J want;
  };
  // Each field of `detail` is judged by itself. The 65-character code is replaced while its reason
  // and `retryable` survive; the 257-character reason gives way to the status line while code "x"
  // survives, and its missing `retryable` reads as false. A 401 overrides whatever the body says,
  // even `retryable` true. On 200 any JSON value passes, not just an object.
  const std::vector<Case> cases = {
      {503,
       {{"detail",
         {{"code", "publisher_offline"}, {"reason", "no publisher"}, {"retryable", true}}}},
       failure("publisher_offline", "no publisher", true)},
      {503,
       {{"detail", {{"code", code65}, {"reason", "no publisher"}, {"retryable", true}}}},
       failure("desktop_unavailable", "no publisher", true)},
      {503,
       {{"detail", {{"code", "x"}, {"reason", std::string(257, 'r')}}}},
       failure("x", "desktop request returned 503 Service Unavailable")},
      {502, "<html>bad gateway</html>",
       failure("desktop_unavailable", "desktop request returned 502 Bad Gateway")},
      {401,
       {{"detail", {{"code", "mine"}, {"retryable", true}}}},
       failure("session_expired", "session expired — sign in again")},
      {200, "\"just a string\"", {{"ok", "just a string"}}},
      {200, "42", {{"ok", 42}}},
  };
  for (const auto& c : cases) {
    // Every case scripts the same route, so the rule of the case before is cleared first.
    agent().reset();
    agent().script(
        {{"method", "POST"}, {"path", "/x/livekit-token"}, {"status", c.status}, {"body", c.body}});
    EXPECT_EQ(token("ada"), c.want) << c.status << " " << c.body.dump();
  }
  // An empty body with status 200 is not JSON, so it ends as a failed request. Only the start of
  // the reason is compared, as the rest is the parser's wording.
  agent().reset();
  agent().script({{"method", "POST"}, {"path", "/x/livekit-token"}, {"status", 200}, {"body", ""}});
  auto empty = token("ada");
  EXPECT_EQ(empty["error"]["code"], "desktop_request_failed");
  EXPECT_TRUE(
      empty["error"]["reason"].get<std::string>().starts_with("invalid desktop response: EOF"))
      << empty;
}

TEST_F(ViewerTokens, HostilePeersEndInFinalFailures) {
  connect("ada", "/h", false);
  // Completes a rule with the method and path, asks for a token once, checks that the failure is
  // final, and hands back the reason so each caller can compare its beginning.
  auto reason = [&](const J& rule) {
    agent().reset();
    J r = rule;
    r["method"] = "POST";
    r["path"] = "/h/livekit-token";
    agent().script(r);
    J got = token("ada");
    EXPECT_EQ(got["error"]["code"], "desktop_request_failed") << got;
    EXPECT_EQ(got["error"]["retryable"], false) << got;
    return got["error"]["reason"].get<std::string>();
  };
  // The prefix tells how far the exchange got: with no response head it is "desktop request
  // failed", and once the head is in it is "could not read desktop response".
  EXPECT_TRUE(reason({{"stall", "head"}}).starts_with("desktop request failed: Timeout"));
  EXPECT_TRUE(reason({{"stall", "after-head"}}).starts_with("could not read desktop response: "));
  EXPECT_TRUE(reason({{"endless", "x"}}).starts_with("could not read desktop response: "));
  // The body of x's is not JSON either, yet the read failure is expected, so the cut has to be
  // noticed before any parsing.
  EXPECT_TRUE(reason({{"cut", true}, {"body", std::string(4096, 'x')}})
                  .starts_with("could not read desktop response: "));
  // One byte a second runs into the shared client's whole-request time-out.
  EXPECT_TRUE(
      reason({{"trickle", {{"data", R"({"url":"wss://x","token":"t"})"}, {"interval_ms", 1000}}}})
          .starts_with("could not read desktop response: Timeout"));
  // The lambda scripts the token route only, so the fallback route gets its own stalled rule here.
  agent().reset();
  agent().script({{"method", "POST"}, {"path", "/h/livekit-fallback"}, {"stall", "head"}});
  EXPECT_TRUE(report(viewer_tokens::agent_target(state_, "ada", "/livekit-fallback"))
                  .starts_with("livekit fallback: Timeout"));
}

TEST_F(ViewerTokens, ReportsAreDoneOnAnySuccessAndNamedOtherwise) {
  connect("ada", "/r/", false);
  // Nothing is scripted yet, so this is the fake agent's own answer, and it counts as success.
  EXPECT_EQ(report(viewer_tokens::agent_target(state_, "ada", "/livekit-fallback")), "ok");
  agent().script(
      {{"method", "POST"}, {"path", "/r/livekit-fallback"}, {"status", 500}, {"body", "no"}});
  EXPECT_EQ(report(viewer_tokens::agent_target(state_, "ada", "/livekit-fallback")),
            "livekit-fallback returned 500 Internal Server Error");
  // 299 with an empty body is still "ok": success is the 2xx range, and the body need not be JSON.
  // There is no reset between these rules, so each new one must take over from the last on the
  // same path.
  agent().script(
      {{"method", "POST"}, {"path", "/r/livekit-fallback"}, {"status", 299}, {"body", ""}});
  EXPECT_EQ(report(viewer_tokens::agent_target(state_, "ada", "/livekit-fallback")), "ok");
  // 599 has no standard reason phrase, which is why a placeholder follows the number where 500 had
  // its name.
  agent().script(
      {{"method", "POST"}, {"path", "/r/livekit-fallback"}, {"status", 599}, {"body", ""}});
  EXPECT_EQ(report(viewer_tokens::agent_target(state_, "ada", "/livekit-fallback")),
            "livekit-fallback returned 599 <unknown status code>");
  // "z" stands before "a" so that any sorting of the keys would change the text compared below.
  auto diag =
      viewer_tokens::report(viewer_tokens::agent_target(state_, "ada", "/livekit-diagnostics"),
                            J::parse(R"({"z":1,"a":[true,null]})"),
                            "livekit diagnostics: ", "livekit-diagnostics returned ");
  ASSERT_TRUE(diag.ok());
  auto sent = agent().recorded("/livekit-diagnostics");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["body"], R"({"z":1,"a":[true,null]})");  // the page's payload as it wrote it
}

TEST_F(ViewerTokens, AnAgentThatIsNotConnectedIsNamed) {
  // The same missing agent gives a full record for a token and a bare sentence for a report.
  EXPECT_EQ(token("nobody"), failure("desktop_request_failed", "Not connected to nobody."));
  EXPECT_EQ(report(viewer_tokens::agent_target(state_, "nobody", "/livekit-fallback")),
            "Not connected to nobody.");
}

TEST_F(ViewerTokens, AHostIsAskedAtTheCoordinatorWithTheGlobalSession) {
  not_signed_in();
  EXPECT_EQ(host_token("host-1"), failure("desktop_request_failed", "not signed in"));
  // The missing session is found before any request leaves for the coordinator.
  EXPECT_TRUE(coordinator().lines().empty());
  sign_in();
  // The slash in the id must not split the path: it travels as "host%2F1", and the token in the
  // reply shows that the coordinator read "host/1" back.
  EXPECT_EQ(
      host_token("host/1"),
      J({{"ok",
          {{"url", "wss://media.example/host"}, {"token", "lk-host-host/1"}, {"codec", "h264"}}}}));
  auto sent = coordinator().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["path"], "/fleet/hosts/host%2F1/livekit-viewer-token");
  EXPECT_EQ(sent[0]["headers"]["authorization"], std::string("Bearer ") + kGlobal);
  EXPECT_EQ(sent[0]["body"], R"({"video_codecs":["h264"]})");
  EXPECT_EQ(report(viewer_tokens::host_target(dir_, "host-1", "livekit-fallback")), "ok");
  EXPECT_EQ(coordinator().lines().back(), "POST /fleet/hosts/host-1/livekit-fallback");
}

TEST(ViewerTokenCommands, AllRunAsTasks) {
  const char* names[] = {"livekit_token",       "livekit_host_token",
                         "livekit_fallback",    "livekit_host_fallback",
                         "livekit_diagnostics", "livekit_host_diagnostics"};
  // Equal size together with six distinct names found means that the table holds these commands
  // and no others.
  ASSERT_EQ(viewer_tokens::commands().size(), std::size(names));
  for (const char* name : names) {
    const auto* c = dispatch::find(viewer_tokens::commands(), name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->mode, dispatch::Mode::async) << name;
  }
  // Without an application the agent is not connected; the token's failure is the record.
  const auto out = command_call::run(viewer_tokens::commands(), "livekit_token",
                                     J{{"agentId", "ada"}, {"videoCodecs", {"h264"}}});
  // Fatal, because error() is read next and a success would have none.
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(
      out.error().dump(),
      R"({"code":"desktop_request_failed","reason":"Not connected to ada.","retryable":false})");
}

}  // namespace
