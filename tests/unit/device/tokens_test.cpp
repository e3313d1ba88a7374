// The push and live-activity registrations against the fake coordinator on
// 127.0.0.1 playing the tenant's Cell: what is sent, the order of the
// checks, how answers read, and the hostile Cell (silent, trickling, endless,
// garbage) bounded by the client's own time-out and body cap.
#include "device/tokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coordinator/fixture.hpp"

namespace {

using fixture::J;
using fixture::Peer;

constexpr const char* kBearer = "cvcel_device_tokens";

class Tokens : public testing::Test {
 protected:
  // The fake coordinator is one object shared by all tests, so each starts by clearing it. Tests
  // that loop over cases reset it again for each, or requests of an earlier case would be counted.
  void SetUp() override { c().reset(); }
  static Peer& c() { return Peer::coordinator(); }
  // The session is handed over as a function and not as a value, so the code under test decides
  // when to ask for it. The tests on the order of the checks rely on that.
  device::SessionSource signed_in() const {
    return [] { return core::Result<device::Session>(device::Session{c().base(), kBearer}); };
  }
  static device::SessionSource signed_out() {
    return [] {
      return core::Result<device::Session>(core::Err(std::string(coordinator::kNotSignedIn)));
    };
  }
  // Puts an answer and an error into one text form, so a table can hold either as a plain string.
  static std::string text(const core::Result<core::json::OrderedJson>& r) {
    return r ? r->dump() : "error: " + r.error();
  }
};

std::string hex(std::size_t n, char digit = 'a') {
  return std::string(n, digit);
}

TEST_F(Tokens, TokenFormIsAnEvenRunOfSixteenToFiveHundredTwelveHexDigits) {
  // Each bad length isolates one rule: 17 is within the range but odd, while 514 is even but too
  // long. Capital digits count as hex, and a trailing space is not trimmed away.
  const std::vector<std::pair<std::string, bool>> cases = {
      {hex(15), false},
      {hex(16), true},
      {hex(17), false},
      {hex(512), true},
      {hex(513), false},
      {hex(514), false},
      {hex(16, 'F'), true},
      {"0123456789abcDEF", true},
      {"0123456789abcdeg", false},
      {"", false},
      {"0123456789abcde ", false},
  };
  for (const auto& [token, want] : cases)
    EXPECT_EQ(device::live_activity_token_form(token), want) << token.size() << " " << token;
}

TEST_F(Tokens, PushTokenIsSentAsGivenWithPlatformIos) {
  c().script({{"method", "POST"}, {"path", "/me/push-tokens"}, {"body", {{"ok", true}}}});
  // A push token is passed on without a check of its form, unlike a Live Activity token, so even a
  // text with spaces goes out unchanged. The caller gives no platform; "ios" is added on the way.
  auto out = device::register_push_token(signed_in(), "not-hex at all", "sandbox", "dev-1");
  EXPECT_EQ(text(out), R"({"ok":true})");
  auto sent = c().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["path"], "/me/push-tokens");
  EXPECT_EQ(sent[0]["headers"]["authorization"], std::string("Bearer ") + kBearer);
  EXPECT_EQ(sent[0]["body"],
            R"({"device_id":"dev-1","env":"sandbox","platform":"ios","token":"not-hex at all"})");
}

TEST_F(Tokens, PushTokenAnswersMapLikeEveryCoordinatorAnswer) {
  struct Case {
    J rule;
    std::string want;
  };
  // A 401 gives the fixed sentence and drops the Cell's detail, while a 409 passes its detail on.
  // Without a readable detail the message is the request's phrase and the status. A 200 whose body
  // is not JSON is a failure here.
  const std::vector<Case> cases = {
      {{{"status", 401}, {"body", {{"detail", "x"}}}}, "error: session expired — sign in again"},
      {{{"status", 409}, {"body", {{"detail", "already there"}}}}, "error: already there"},
      {{{"status", 503}, {"body", "down"}},
       "error: push token register returned 503 Service Unavailable"},
      {{{"status", 200}, {"body", "not json"}}, "error: error decoding response body"},
  };
  for (const auto& c0 : cases) {
    c().reset();
    J rule = c0.rule;
    rule["method"] = "POST";
    rule["path"] = "/me/push-tokens";
    c().script(rule);
    const std::string out = text(device::register_push_token(signed_in(), "t", "prod", "d"));
    // Only the start is compared, so further detail after the phrase does not matter.
    EXPECT_TRUE(out.starts_with(c0.want)) << out;
  }
}

TEST_F(Tokens, LiveActivityTokenChecksAgentThenSessionThenToken) {
  struct Case {
    std::string agent, token;
    bool signed_in;
    std::string want;
  };
  // Rows with two faults show which check comes first: a blank agent without a session reports the
  // agent, and a short token without a session reports the session. In the fourth row trimming
  // still leaves 129 characters, one too many.
  const std::vector<Case> cases = {
      {"   ", hex(16), true, "error: Missing Agent"},
      {"   ", hex(16), false, "error: Missing Agent"},
      {std::string(129, 'a'), hex(16), true, "error: Missing Agent"},
      {" \t" + std::string(129, 'a') + " ", hex(16), true, "error: Missing Agent"},
      {"scout", hex(15), false, "error: not signed in"},
      {"scout", hex(15), true, "error: invalid Live Activity token"},
      {"scout", hex(17), true, "error: invalid Live Activity token"},
      {"scout", hex(514), true, "error: invalid Live Activity token"},
      {"scout", hex(15) + "g", true, "error: invalid Live Activity token"},
  };
  for (const auto& k : cases) {
    auto out = device::register_live_activity_token(k.signed_in ? signed_in() : signed_out(),
                                                    k.token, k.agent);
    EXPECT_EQ(text(out), k.want) << k.agent.size() << "/" << k.token.size();
  }
  // Every case above was refused locally; none of them reached the Cell.
  EXPECT_TRUE(c().requests().empty());
}

TEST_F(Tokens, LiveActivityTokenIsSentWithTheTrimmedAgent) {
  c().script({{"method", "POST"}, {"path", "/me/live-activity-tokens"}, {"status", 204}});
  const std::string agent(128, 'a');
  // The agent is trimmed before it is measured: with its spaces and line feed it has 131
  // characters, yet it passes as 128. The tokens are the shortest and the longest allowed, and the
  // capitals are sent as given.
  for (const std::string& token : {hex(16), hex(512, 'B')})
    EXPECT_EQ(text(device::register_live_activity_token(signed_in(), token, "  " + agent + "\n")),
              "null");
  auto sent = c().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["body"],
            R"({"agent":")" + agent + R"(","env":"prod","token":")" + hex(16) + R"("})");
  EXPECT_EQ(sent[1]["body"],
            R"({"agent":")" + agent + R"(","env":"prod","token":")" + hex(512, 'B') + R"("})");
}

TEST_F(Tokens, LiveActivityAcceptedAnswersReadAsJsonOrNull) {
  // Once the status says the token was accepted, a body that is empty or not JSON reads as null
  // and not as an error, unlike the push registration. A 404 is a failure here.
  const std::vector<std::pair<J, std::string>> cases = {
      {{{"status", 200}, {"body", {{"id", 4}}}}, R"({"id":4})"},
      {{{"status", 200}, {"body", "garbage"}}, "null"},
      {{{"status", 201}, {"body", ""}}, "null"},
      {{{"status", 404}, {"body", {{"detail", "no such agent"}}}}, "error: no such agent"},
      {{{"status", 500}, {"body", "<html>"}},
       "error: live activity token returned 500 Internal Server Error"},
  };
  for (const auto& [answer, want] : cases) {
    c().reset();
    J rule = answer;
    rule["method"] = "POST";
    rule["path"] = "/me/live-activity-tokens";
    c().script(rule);
    EXPECT_EQ(text(device::register_live_activity_token(signed_in(), hex(16), "scout")), want);
  }
}

TEST_F(Tokens, UnregisterTakesAGoneTokenAsDone) {
  const std::string token = hex(32, 'C');
  // A 404 means the token is already gone, which is what the caller wanted, so it reads as null
  // even when the body carries a detail. Other refusals, such as 401 and 403, stay errors.
  const std::vector<std::pair<J, std::string>> cases = {
      {{{"status", 404}, {"body", {{"detail", "unknown token"}}}}, "null"},
      {{{"status", 204}}, "null"},
      {{{"status", 200}, {"body", {{"removed", true}}}}, R"({"removed":true})"},
      {{{"status", 401}}, "error: session expired — sign in again"},
      {{{"status", 403}, {"body", {{"detail", "not yours"}}}}, "error: not yours"},
  };
  for (const auto& [answer, want] : cases) {
    c().reset();
    J rule = answer;
    rule["method"] = "DELETE";
    rule["path"] = "/me/live-activity-tokens/" + token;
    c().script(rule);
    EXPECT_EQ(text(device::unregister_live_activity_token(signed_in(), token)), want);
    // The token travels in the path, with its capitals kept, and exactly one request is made.
    EXPECT_EQ(c().lines(), std::vector<std::string>{"DELETE /me/live-activity-tokens/" + token});
  }
}

TEST_F(Tokens, UnregisterChecksTheSessionBeforeTheToken) {
  // This token is invalid as well, but the missing session is reported first.
  EXPECT_EQ(text(device::unregister_live_activity_token(signed_out(), "xyz")),
            "error: not signed in");
  EXPECT_EQ(text(device::unregister_live_activity_token(signed_in(), hex(15))),
            "error: invalid Live Activity token");
  EXPECT_TRUE(c().requests().empty());
}

// A Cell that misbehaves cannot hold a registration past the client's own
// one-shot time-out and body cap; each ends as a failure of its phrase.
TEST_F(Tokens, AHostileCellEndsAsAFailureOfTheRequest) {
  const std::string token = hex(16);
  // Four ways an answer can fail to arrive whole: nothing at all, nothing after the head, a slow
  // drip of bytes, and a connection cut inside the body.
  const std::vector<std::pair<std::string, J>> cases = {
      {"silent after accept", {{"stall", "head"}}},
      {"silent after the head", {{"stall", "after-head"}}},
      {"trickling", {{"trickle", {{"data", std::string(64, 'x')}, {"interval_ms", 500}}}}},
      {"cut mid-body", {{"cut", true}, {"body", std::string(200, 'x')}}},
  };
  for (const auto& [what, behaviour] : cases) {
    c().reset();
    // The three calls below use different paths and two methods, so each behaviour is scripted for
    // both methods on every path under /me/.
    for (const char* method : {"POST", "DELETE"}) {
      J rule = behaviour;
      rule["method"] = method;
      rule["path"] = "/me/*";
      c().script(rule);
    }
    const std::string push = text(device::register_push_token(signed_in(), "t", "prod", "d"));
    const std::string reg = text(device::register_live_activity_token(signed_in(), token, "scout"));
    const std::string unreg = text(device::unregister_live_activity_token(signed_in(), token));
    // The colon after the phrase marks a request that failed on its way. An answer with a bad
    // status reads "returned 503" instead, so this also proves that no status was taken as the
    // outcome. Registering and unregistering a Live Activity token share one phrase.
    EXPECT_TRUE(push.starts_with("error: push token register: ")) << what << ": " << push;
    EXPECT_TRUE(reg.starts_with("error: live activity token: ")) << what << ": " << reg;
    EXPECT_TRUE(unreg.starts_with("error: live activity token: ")) << what << ": " << unreg;
  }
}

TEST_F(Tokens, AnEndlessAnswerIsCutAtTheBodyCap) {
  // The body never ends, so waiting for all of it would not finish. The client has to give up by
  // itself, and the error carries the request's phrase, not the one for a body that cannot be
  // decoded.
  c().script({{"method", "POST"}, {"path", "/me/push-tokens"}, {"endless", "{"}});
  const std::string out = text(device::register_push_token(signed_in(), "t", "prod", "d"));
  EXPECT_TRUE(out.starts_with("error: push token register: ")) << out;
}

}  // namespace
