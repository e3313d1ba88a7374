// The blocking send: what each kind of answer becomes, the single retry of
// a client-credentials agent, and that it leaves nothing running behind.
#include "turns/blocking_send.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace {

using namespace turns_test;

class BlockingSendTest : public TurnTest {
 protected:
  // Runs one send against one scripted answer and flattens the result to a string, so a single
  // table can hold replies and failures alike. The reset comes first so that rules and recorded
  // requests of an earlier case cannot leak into this one.
  std::string outcome(const json& rule) {
    agent().reset();
    agent().script(rule);
    auto r = turns::blocking_send(state, env, args());
    if (!r) return "error: " + r.error();
    return a2a::dump(turns::to_json(*r));
  }
};

// A task whose status message carries a single text part, the place the reply text is taken from
// in the cases below. The extra braces around the part make `parts` an array holding one object.
json task(const std::string& state, const std::string& text) {
  return {{"kind", "task"},
          {"id", "t1"},
          {"contextId", "ctx-2"},
          {"status",
           {{"state", state},
            {"message",
             {{"kind", "message"},
              {"role", "agent"},
              {"messageId", "m"},
              {"parts", {{{"kind", "text"}, {"text", text}}}}}}}}};
}

// The envelope around a reply. The members are merged at the top level, so a case can give a
// result, an error, or both at once.
json rpc(const json& members) {
  json out = {{"jsonrpc", "2.0"}, {"id", 1}};
  out.update(members);
  return out;
}

TEST_F(BlockingSendTest, AnswersAndWhatTheyBecome) {
  auto session = connect();
  struct Case {
    json rule;
    std::string expected;
  };
  // A failed task is still a successful send: its status text shows up both as text and as error.
  // An error member beats a completed result in the same reply, and a null result is an error of
  // its own. Bad JSON and a non-2xx status fail before any task is looked at.
  const std::vector<Case> cases = {
      {reply_rule(200, rpc({{"result", task("completed", "hi")}})),
       R"({"recovery_context_id":null,"task_id":"t1","context_id":"ctx-2","state":"completed",)"
       R"("text":"hi","files":[],"error":null,"delivery_interrupted":false,"provider_error":null,)"
       R"("receipt":null})"},
      {reply_rule(200, rpc({{"result", task("working", "")}})),
       R"({"recovery_context_id":null,"task_id":"t1","context_id":"ctx-2","state":"working",)"
       R"("text":"","files":[],"error":null,"delivery_interrupted":false,"provider_error":null,)"
       R"("receipt":null})"},
      {reply_rule(200, rpc({{"result", task("failed", "quota exceeded")}})),
       R"({"recovery_context_id":null,"task_id":"t1","context_id":"ctx-2","state":"failed",)"
       R"("text":"quota exceeded","files":[],"error":"quota exceeded","delivery_interrupted":false,)"
       R"("provider_error":null,"receipt":null})"},
      {reply_rule(200, rpc({{"result", task("completed", "x")},
                            {"error", {{"code", 5}, {"message", "boom"}}}})),
       "error: agent error 5: boom"},
      {reply_rule(200, rpc({{"result", nullptr}})), "error: empty JSON-RPC result"},
      {reply_rule(200, "<html>oops"), "error: parse JSON-RPC: "},
      {reply_rule(500, "broken"), "error: HTTP 500 Internal Server Error: broken"},
  };
  for (const auto& c : cases) {
    const std::string got = outcome(c.rule);
    // An expected text ending in ": " is only a prefix, because the JSON parser's own wording
    // follows it. rfind with position 0 can match only at the very start, so it works as a
    // starts-with test.
    if (c.expected.ends_with(": "))
      EXPECT_EQ(got.rfind(c.expected, 0), 0u) << got;
    else
      EXPECT_EQ(got, c.expected);
  }
  // A result that is neither a task nor a message names the task's missing field.
  const std::string odd =
      outcome(reply_rule(200, rpc({{"result", {{"role", "agent"}, {"parts", json::array()}}}})));
  EXPECT_EQ(odd.rfind("error: parse response Task: ", 0), 0u) << odd;
  // The wording of the parse error stays open, but it has to mention the field `id`, which this
  // result lacks.
  EXPECT_NE(odd.find("id"), std::string::npos) << odd;
  // Nothing is left for a stop or a message during a task to find.
  EXPECT_FALSE(session->active_task().has_value());
  // The sends just before this one failed, so one more good reply is made before looking at the
  // session: it must then remember the context that reply named.
  outcome(reply_rule(200, rpc({{"result", task("completed", "hi")}})));
  EXPECT_EQ(session->connection.lock()->context_id, "ctx-2");
}

// A Message in place of a task is a finished reply: its text and files, the
// context it names, no task.
TEST_F(BlockingSendTest, AMessageResultIsACompletedReply) {
  auto session = connect();
  const json message = {
      {"kind", "message"},
      {"messageId", "m"},
      {"contextId", "ctx-m"},
      {"role", "agent"},
      {"parts",
       {{{"kind", "text"}, {"text", "Hello World"}},
        {{"kind", "file"}, {"file", {{"name", "f.txt"}, {"uri", "https://x.example/f.txt"}}}}}}};
  // With no task behind the reply, task_id is the empty string, not null, and the state is
  // reported as completed. The file has no MIME type in the message, which comes out as null.
  EXPECT_EQ(
      outcome(reply_rule(200, rpc({{"result", message}}))),
      R"({"recovery_context_id":null,"task_id":"","context_id":"ctx-m","state":"completed",)"
      R"("text":"Hello World","files":[{"name":"f.txt","uri":"https://x.example/f.txt","mime_type":null}],)"
      R"("error":null,"delivery_interrupted":false,"provider_error":null,"receipt":null})");
  EXPECT_EQ(session->connection.lock()->context_id, "ctx-m");
  // An error beside it still wins; a broken message names what broke.
  EXPECT_EQ(outcome(reply_rule(
                200, rpc({{"result", message}, {"error", {{"code", 3}, {"message", "no"}}}}))),
            "error: agent error 3: no");
  // This message lacks its id and its role, and its part has no kind. Only the prefix is checked,
  // so the order in which the fields are read may change.
  const std::string broken = outcome(
      reply_rule(200, rpc({{"result", {{"kind", "message"}, {"parts", {{{"text", "x"}}}}}}})));
  EXPECT_EQ(broken.rfind("error: parse response Message: ", 0), 0u) << broken;
}

TEST_F(BlockingSendTest, AStaticBearerGetsNoSecondTryAfter401) {
  a2a::AuthConfig bearer;
  bearer.value = a2a::AuthConfig::Bearer{"static-token"};
  connect("/rpc", true, bearer);
  EXPECT_EQ(outcome(reply_rule(401, "who?")), "error: HTTP 401 Unauthorized: who?");
  auto recorded = agent().recorded("/rpc");
  // Exactly one request: a fixed token cannot be renewed, so a second try would only repeat the
  // refused header. The assert also guards the index below.
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["headers"]["authorization"], "Bearer static-token");
}

TEST_F(BlockingSendTest, AClientCredentialsAgentRetriesOnceWithAFreshToken) {
  a2a::AuthConfig oauth;
  oauth.value = a2a::AuthConfig::OAuth2ClientCredentials{agent().url("/token"), "id", "secret", {}};
  connect("/rpc", true, oauth);
  // Resetting after connect drops the requests recorded so far, so the count below covers the send
  // alone.
  agent().reset();
  // Only the first request meets this 401. The retry gets the fake agent's ordinary echo, which is
  // why the call succeeds in the end.
  agent().script(reply_rule(401, "expired"));
  auto r = turns::blocking_send(state, env, args());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->text, "echo: hello");
  auto recorded = agent().recorded("/rpc");
  ASSERT_EQ(recorded.size(), 2u);
  // Two different tokens show that the retry fetched a new one instead of sending the refused one
  // again.
  EXPECT_EQ(recorded[0]["headers"]["authorization"], "Bearer tok-1");
  EXPECT_EQ(recorded[1]["headers"]["authorization"], "Bearer tok-2");
}

TEST_F(BlockingSendTest, BlankDeviceIdSendsNoHeader) {
  connect();
  auto a = args();
  // An id of spaces alone counts as no id: the header is left out, not sent empty.
  a.device_id = "  ";
  ASSERT_TRUE(turns::blocking_send(state, env, a).ok());
  a.device_id = " dev ";
  ASSERT_TRUE(turns::blocking_send(state, env, a).ok());
  auto recorded = agent().recorded("/rpc");
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_FALSE(recorded[0]["headers"].contains("x-a2a-device-id"));
  EXPECT_EQ(recorded[1]["headers"]["x-a2a-device-id"], "dev");  // the server trims header values
}

}  // namespace
