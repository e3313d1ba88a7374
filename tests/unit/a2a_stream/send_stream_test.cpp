/*
 * Runs a2a::send_message_stream against a fake HTTP agent and checks the outcome, the emitted
 * events and the requests the agent recorded. A test scripts the agent's answers, connects and
 * sends; the fixture collects events and replaces the real waits with recorded ones. A stream that
 * breaks off before a terminal state leads to resubscribes and then to a tasks/get snapshot, while
 * an agent error, a cancellation or a missing task id leaves that path early. The last test needs
 * no agent: it merges task snapshots into an outcome directly.
 */
#include "a2a/send_stream.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../../support/eventually.hpp"
#include "fake_agent.hpp"

namespace {

using namespace std::chrono_literals;
using a2a::AuthConfig;
using a2a::Connection;
using a2a::StreamEvent;
using a2a_test::json;

// One complete SSE event; the two line feeds at the end are what dispatches it. "final" stays
// false, so only the state can tell the sender that a task is over. The arguments are pasted in
// unescaped and must need no JSON escaping.
std::string frame(const std::string& task, const std::string& state) {
  return R"(data: {"jsonrpc":"2.0","id":1,"result":{"kind":"status-update","taskId":")" + task +
         R"(","contextId":"ctx-1","status":{"state":")" + state + R"("},"final":false}})" + "\n\n";
}

// The body ends after its frames, so a stream without a terminal state looks like a dropped
// connection. "times" is how many requests the rule answers: 4 covers all the resubscribes of a
// full recovery.
json sse(const std::string& body, int times = 1) {
  return {{"method", "POST"}, {"path", "/rpc"},
          {"status", 200},    {"headers", {{"content-type", "text/event-stream"}}},
          {"body", body},     {"times", times}};
}

// A string as body is sent as bare text, an object as JSON; the error tests rely on the first, the
// snapshots on the second.
json reply(int status, const json& body, int times = 1) {
  return {
      {"method", "POST"}, {"path", "/rpc"}, {"status", status}, {"body", body}, {"times", times}};
}

json task_json(const std::string& state) {
  return {{"id", "t1"}, {"contextId", "ctx-1"}, {"kind", "task"}, {"status", {{"state", state}}}};
}

// The members below are shared by all sends of one test. A test that sends more than once must
// clear the events if it looks at them as a whole, and a cancelled control token stays cancelled
// for the sends after it.
class SendStreamTest : public a2a_test::FakeAgentTest {
 protected:
  Connection connect(AuthConfig auth = {}) {
    a2a::AgentCard card;
    card.name = "Fake";
    card.url = agent().url("/rpc");
    auto c = Connection::create(card, std::move(auth));
    EXPECT_TRUE(c.ok());
    return std::move(*c);
  }
  // Rules are tried newest first, so the answers are scripted last to first.
  void script_in_order(std::vector<json> rules) {
    // Adding the rules in reverse makes the first one in the list the newest, so it is tried
    // first; once its "times" are used up, the next one answers.
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) agent().script(*it);
  }
  core::Result<a2a::StreamOutcome> send(Connection& c) {
    a2a::SendStreamOptions options;
    // Takes the place of the real wait, so the tests run without delay and can check the schedule.
    // Returning true tells the sender that the wait ended by cancellation.
    options.sleep = [this](const core::CancellationToken& token, std::chrono::milliseconds d) {
      delays.push_back(d.count());
      // Cancelling inside the wait, at a chosen length, puts the stop at an exact point of the
      // schedule without a second thread or any timing.
      if (cancel_at && *cancel_at == d.count()) token.cancel();
      return token.is_cancelled();
    };
    return a2a::send_message_stream(
        c, "hello", {}, std::nullopt, control,
        [this](StreamEvent e) { events.push_back(std::move(e)); }, options);
  }
  // Gives the JSON-RPC methods in the order the agent received them. Only /rpc is read, so token
  // requests do not show up.
  std::vector<std::string> methods() {
    std::vector<std::string> out;
    for (auto& r : agent().recorded("/rpc"))
      out.push_back(json::parse(std::string(r["body"]))["method"]);
    return out;
  }
  // Counts only Error events with exactly this text, so a test can tell one report of a failure
  // from none or from a repeated one.
  int error_events(const std::string& text) {
    int n = 0;
    for (auto& e : events)
      if (auto* err = std::get_if<a2a::event::Error>(&e); err && err->text == text) ++n;
    return n;
  }

  // Holds the cancellation token and the slot where the sender publishes the task id, which other
  // threads can watch while a send runs.
  a2a::StreamControl control;
  std::vector<StreamEvent> events;
  // Milliseconds the sender asked to wait, in order; nothing is really slept.
  std::vector<long> delays;
  // Unset means that no wait is cancelled.
  std::optional<long> cancel_at;
};

// The longest path a send can take here: the first stream, four resubscribes, then one snapshot.
const std::vector<std::string> kFullRecovery = {"message/stream",    "tasks/resubscribe",
                                                "tasks/resubscribe", "tasks/resubscribe",
                                                "tasks/resubscribe", "tasks/get"};

TEST_F(SendStreamTest, ADroppedStreamIsResubscribedOnScheduleThenSettledBySnapshot) {
  script_in_order(
      {sse(frame("t1", "working")), sse(frame("t1", "working"), 4),
       reply(200, {{"jsonrpc", "2.0"}, {"id", 1}, {"result", task_json("completed")}})});
  auto c = connect();
  auto r = send(c);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->state, "completed");
  EXPECT_FALSE(r->delivery_interrupted);
  // Three waits for four resubscribes: the first goes out at once, and the waits lie before the
  // second, third and fourth.
  EXPECT_EQ(delays, (std::vector<long>{250, 750, 1500}));
  EXPECT_EQ(methods(), kFullRecovery);
  EXPECT_EQ(control.task_id->get(), "t1");
  EXPECT_EQ(c.context_id, "ctx-1");  // the first context the agent reported

  auto recorded = agent().recorded("/rpc");
  EXPECT_EQ(recorded[0]["headers"]["accept"], "text/event-stream");
  json resubscribe = json::parse(std::string(recorded[1]["body"]));
  // A resubscribe names only the task; the message itself must not be sent again.
  EXPECT_EQ(resubscribe["params"], json({{"id", "t1"}}));
  EXPECT_EQ(resubscribe["jsonrpc"], "2.0");
}

// Workspace agents mark only a replacement and stream one artifact at a
// time; any other agent is read as the protocol says, each artifact apart.
TEST_F(SendStreamTest, ArtifactChunksReadByTheKindOfAgent) {
  // "append" is a raw piece of JSON with its own trailing comma, or empty when the update carries
  // no mark.
  auto update = [](const std::string& id, const std::string& text, const char* append) {
    return R"(data: {"jsonrpc":"2.0","id":1,"result":{"kind":"artifact-update","taskId":"t1",)" +
           std::string(append) + R"("artifact":{"artifactId":")" + id +
           R"(","parts":[{"kind":"text","text":")" + text + R"("}]}}})" + "\n\n";
  };
  // For a workspace agent an unmarked update adds text, so the pieces simply join to "Hello
  // worldX!". Read by the protocol, the second update replaces a1 with " world", a2 is "X", and
  // the marked "!" goes to the end of a1, giving " world!X".
  const std::string body = update("a1", "Hello", "") + update("a1", " world", "") +
                           update("a2", "X", "") + update("a1", "!", R"("append":true,)") +
                           frame("t1", "completed");
  struct Case {
    bool workspace;
    std::string text;
  } cases[] = {{true, "Hello worldX!"}, {false, " world!X"}};
  for (const Case& c : cases) {
    agent().script(sse(body));
    auto connection = connect();
    connection.workspace_agent = c.workspace;
    // Events of the previous pass would otherwise be mixed into the page built below.
    events.clear();
    auto r = send(connection);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->text, c.text) << c.workspace;
    // Rebuilds the text as a display would, from the events alone. In the protocol case "!" lands
    // before the "X" already shown, which added chunks cannot express, so a ReplaceText is needed
    // to reach the same text as the outcome.
    std::string page;
    for (const auto& e : events) {
      if (const auto* chunk = std::get_if<a2a::event::Chunk>(&e)) page += chunk->text;
      if (const auto* whole = std::get_if<a2a::event::ReplaceText>(&e)) page = whole->text;
    }
    EXPECT_EQ(page, c.text) << c.workspace;
  }
}

TEST_F(SendStreamTest, RefusedResubscribesMoveOnToTheSnapshot) {
  // Each 404 uses up one attempt just as a dropped stream does, so the requests are the same as in
  // a full recovery.
  script_in_order(
      {sse(frame("t1", "working")), reply(404, "gone", 4),
       reply(200, {{"jsonrpc", "2.0"}, {"id", 1}, {"result", task_json("completed")}})});
  auto c = connect();
  auto r = send(c);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->state, "completed");
  EXPECT_EQ(methods(), kFullRecovery);
}

TEST_F(SendStreamTest, AResubscribedTerminalStateEndsTheLoop) {
  // The second resubscribe brings the terminal state, so only the 250 ms wait before it takes
  // place and no snapshot is asked for.
  script_in_order(
      {sse(frame("t1", "working")), sse(frame("t1", "working")), sse(frame("t1", "completed"))});
  auto c = connect();
  auto r = send(c);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->state, "completed");
  EXPECT_EQ(delays, (std::vector<long>{250}));
  EXPECT_EQ(methods(),
            (std::vector<std::string>{"message/stream", "tasks/resubscribe", "tasks/resubscribe"}));
}

TEST_F(SendStreamTest, CancellationDuringADelayEndsCanceledWithoutSnapshot) {
  script_in_order({sse(frame("t1", "working")), sse(frame("t1", "working"), 4)});
  // This is the wait before the third resubscribe. That request is never sent, and two of the four
  // scripted answers stay unused.
  cancel_at = 750;
  auto c = connect();
  auto r = send(c);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->state, "canceled");
  EXPECT_FALSE(r->delivery_interrupted);
  EXPECT_EQ(delays, (std::vector<long>{250, 750}));
  EXPECT_EQ(methods(),
            (std::vector<std::string>{"message/stream", "tasks/resubscribe", "tasks/resubscribe"}));
}

TEST_F(SendStreamTest, ASnapshotWithResultAndErrorIsIgnored) {
  // A JSON-RPC response holds either a result or an error. With both, even a result that says
  // "completed" must not settle the task, so the send ends as interrupted.
  script_in_order({sse(frame("t1", "working")), sse(frame("t1", "working"), 4),
                   reply(200, {{"jsonrpc", "2.0"},
                               {"id", 1},
                               {"result", task_json("completed")},
                               {"error", {{"code", -1}, {"message", "x"}}}})});
  auto c = connect();
  auto r = send(c);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(methods(), kFullRecovery);
  EXPECT_EQ(r->state, "failed");
  EXPECT_EQ(r->error, a2a::kInterruptedText);
  EXPECT_TRUE(r->delivery_interrupted);
  // The agent answered the recovery, if not well: it is still there.
  EXPECT_FALSE(r->agent_unreachable);
  EXPECT_EQ(error_events(a2a::kInterruptedText), 1);
}

TEST_F(SendStreamTest, NoTaskIdMeansInterruptedAtOnce) {
  // Without a task id there is nothing to resubscribe to or to ask a snapshot of, so the send
  // gives up after one request and no wait.
  script_in_order({sse(": nothing but a comment\n\n")});
  auto c = connect();
  auto r = send(c);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->state, "failed");
  EXPECT_EQ(r->error, a2a::kInterruptedText);
  EXPECT_TRUE(r->delivery_interrupted);
  EXPECT_FALSE(r->agent_unreachable) << "nothing was tried that the agent could have missed";
  EXPECT_EQ(error_events(a2a::kInterruptedText), 1);
  EXPECT_TRUE(delays.empty());
  EXPECT_EQ(methods(), (std::vector<std::string>{"message/stream"}));
}

TEST_F(SendStreamTest, ARejectedFrameOnAResubscribedStreamEndsTheSend) {
  // An error frame is an answer from the agent and not a lost connection. The send therefore
  // returns a failed Result, not an outcome in state "failed", and makes no further attempt.
  script_in_order({sse(frame("t1", "working")),
                   sse("data: {\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":7}}\n\n")});
  auto c = connect();
  auto r = send(c);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("agent error: ")) << r.error();
}

TEST_F(SendStreamTest, FirstResponseStatuses) {
  // An unset error means that the send must succeed. The bearer value in these cases is the word
  // "static", which is why that word is cut out of the quoted 400 body.
  struct Case {
    const char* name;
    bool oauth;
    std::vector<json> rules;
    std::optional<std::string> error;
    std::size_t stream_posts;
  } cases[] = {
      {"500 quotes the body", false, {reply(500, "x")}, "HTTP 500 Internal Server Error: x", 1},
      {"401 with a static bearer ends at once",
       false,
       {reply(401, "denied")},
       "HTTP 401 Unauthorized: denied",
       1},
      {"an echoed token is not quoted",
       false,
       {reply(400, "bad token static")},
       "HTTP 400 Bad Request: bad token <redacted>",
       1},
      {"401 with client credentials is retried once with a new token",
       true,
       {reply(401, "denied"), sse(frame("t1", "completed"))},
       std::nullopt,
       2},
  };
  for (auto& c : cases) {
    // Drops the rules and recorded requests of the previous case; otherwise the request count
    // below would include them.
    agent().reset();
    events.clear();
    script_in_order(c.rules);
    // The fake agent also serves the token endpoint, so the new token for a retry comes from the
    // same place.
    auto conn = connect(c.oauth ? AuthConfig{AuthConfig::OAuth2ClientCredentials{
                                      agent().url("/token"), "id", "secret", std::nullopt}}
                                : AuthConfig{AuthConfig::Bearer{"static"}});
    auto r = send(conn);
    EXPECT_EQ(r.ok() ? std::nullopt : std::optional(r.error()), c.error) << c.name;
    auto posts = agent().recorded("/rpc");
    // Stops the test on a wrong count, because the OAuth checks below index the first two
    // requests.
    ASSERT_EQ(posts.size(), c.stream_posts) << c.name;
    if (c.oauth) {
      EXPECT_EQ(posts[0]["headers"]["authorization"], "Bearer tok-1");
      // A different token proves that the retry fetched a new one and did not send the refused one
      // again.
      EXPECT_EQ(posts[1]["headers"]["authorization"], "Bearer tok-2");
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r->state, "completed");
    }
  }
}

TEST_F(SendStreamTest, AQuotedErrorBodyIsCut) {
  agent().script(reply(503, std::string(100'000, 'b')));
  auto c = connect();
  auto r = send(c);
  ASSERT_FALSE(r.ok());
  const std::string prefix = "HTTP 503 Service Unavailable: ";
  ASSERT_TRUE(r.error().starts_with(prefix));
  // The prefix is not counted: the limit applies to the quoted body alone, which is long enough
  // here to be cut.
  EXPECT_EQ(r.error().size(), prefix.size() + a2a::kQuotedBodyLimit);
}

TEST_F(SendStreamTest, ARecoveryContextBecomesTheConnectionsContext) {
  const std::string recovery = "6f9619ff-8b86-4d01-b42d-00cf4fc964ff";
  // A failed final status that names the context to continue with.
  agent().script(sse(
      R"(data: {"jsonrpc":"2.0","id":1,"result":{"kind":"status-update","taskId":"t1","contextId":"ctx-1","final":true,"status":{"state":"failed"},"metadata":{"a2a_context_recovery":{"reason":"retained_source_unavailable","context_id":")" +
      recovery + "\"}}}}\n\n"));
  auto c = connect();
  // The connection already has a context, and a recovery context must replace it. The ordinary
  // "ctx-1" in the same frame would not, as the next test shows.
  c.context_id = "old";
  auto r = send(c);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->recovery_context_id, recovery);
  EXPECT_EQ(c.context_id, recovery);
}

TEST_F(SendStreamTest, AConnectionWithAContextKeepsIt) {
  agent().script(sse(frame("t1", "completed")));
  auto c = connect();
  c.context_id = "mine";
  auto r = send(c);
  ASSERT_TRUE(r.ok()) << r.error();
  // The frame reports "ctx-1", but both the outcome and the connection stay with the context that
  // was set before the send.
  EXPECT_EQ(r->context_id, "mine");
  EXPECT_EQ(c.context_id, "mine");
}

TEST_F(SendStreamTest, CancellationWhileAStreamIsIdleAbortsItAsCanceled) {
  // The padding makes the body far longer than its frame, so the half that is sent holds the
  // complete frame and the silence begins inside the comment.
  json stalled = sse(frame("t1", "working") + ": " + std::string(2000, 'p') + "\n\n");
  stalled["stall"] = "body";  // half the body, then silence
  agent().script(stalled);
  auto c = connect();
  std::thread stopper([&] {
    // A published task id shows that the frame was read, so the cancel reaches a stream that is
    // already idle.
    EXPECT_TRUE(testing_support::eventually([&] { return control.task_id->get().has_value(); }));
    control.token.cancel();
  });
  auto r = send(c);
  // Must come before the first ASSERT: a failed one returns from the test, and destroying a
  // std::thread that is still joinable ends the program.
  stopper.join();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->state, "canceled");
  EXPECT_FALSE(r->delivery_interrupted);
  EXPECT_EQ(methods(), (std::vector<std::string>{"message/stream"}));
}

TEST_F(SendStreamTest, StopWorksBeforeTheAgentsFirstBodyByte) {
  // The agent answers 200 and then says nothing at all.
  json silent = sse("");
  silent["stall"] = "after-head";
  agent().script(silent);
  auto c = connect();
  // Stopped once the agent holds the request; the connection's own bound is
  // half an hour, so only the stop can end the send within the wait below.
  std::jthread stopper([&] {
    EXPECT_TRUE(testing_support::eventually([&] { return agent().recorded("/rpc").size() == 1; }));
    control.token.cancel();
  });
  // The send runs on its own thread so that this one can wait for it with a bound.
  auto sent = std::async(std::launch::async, [&] { return send(c); });
  ASSERT_TRUE(testing_support::ready(sent)) << "the stop did not end the send";
  auto r = sent.get();
  stopper.join();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->state, "canceled");
  EXPECT_EQ(methods(), (std::vector<std::string>{"message/stream"}));
}

// A server that refuses a stream request before streaming answers with
// plain JSON: that body is the JSON-RPC reply, and its error ends the send.
TEST_F(SendStreamTest, AJsonRpcErrorAnsweredAsPlainJsonIsTheSendsError) {
  agent().script(reply(200, {{"jsonrpc", "2.0"},
                             {"id", 1},
                             {"error", {{"code", -32602}, {"message", "Cannot take that"}}}}));
  auto c = connect();
  auto r = send(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), R"(agent error: {"code":-32602,"message":"Cannot take that"})");
  EXPECT_EQ(methods(), (std::vector<std::string>{"message/stream"}));
  // Checked before the further sends, since events pile up in the fixture. The agent's refusal
  // must not also be reported as an interruption.
  EXPECT_EQ(error_events(a2a::kInterruptedText), 0);

  // A plain JSON result is read the same way: a Message ends the turn, a
  // finished Task settles it.
  agent().script(reply(200, {{"jsonrpc", "2.0"},
                             {"id", 1},
                             {"result",
                              {{"kind", "message"},
                               {"messageId", "m"},
                               {"parts", {{{"kind", "text"}, {"text", "Hi"}}}}}}}));
  auto message = send(c);
  ASSERT_TRUE(message.ok()) << message.error();
  EXPECT_EQ(message->state, "completed");
  EXPECT_EQ(message->text, "Hi");
  json task = task_json("completed");
  // The outer braces make an array with one artifact. No status message is given, so the outcome's
  // text has to come from the artifact's parts.
  task["artifacts"] = {{{"name", "answer"}, {"parts", {{{"kind", "text"}, {"text", "Done"}}}}}};
  agent().script(reply(200, {{"jsonrpc", "2.0"}, {"id", 1}, {"result", task}}));
  auto settled = send(c);
  ASSERT_TRUE(settled.ok()) << settled.error();
  EXPECT_EQ(settled->state, "completed");
  EXPECT_EQ(settled->text, "Done");
  EXPECT_FALSE(settled->delivery_interrupted);
}

// A plain JSON answer is held to the same bounds as any body: one too long
// or not JSON reads as no frame, and Stop ends a silent one.
TEST_F(SendStreamTest, APlainJsonAnswerIsBounded) {
  auto c = connect();
  // The answer opens a JSON array and never ends, so the send must stop reading by itself. With no
  // task id read, it ends as interrupted after this one request.
  agent().script({{"method", "POST"},
                  {"path", "/rpc"},
                  {"headers", {{"content-type", "application/json"}}},
                  {"endless", "{\"a\":["},
                  {"times", 1}});
  auto endless = send(c);
  // An interrupted delivery is still a successful Result; the flag in the outcome tells the
  // difference.
  ASSERT_TRUE(endless.ok()) << endless.error();
  EXPECT_TRUE(endless->delivery_interrupted);

  agent().script({{"method", "POST"},
                  {"path", "/rpc"},
                  {"headers", {{"content-type", "application/json"}}},
                  {"body", "<html>oops</html>"},
                  {"times", 1}});
  auto garbage = send(c);
  ASSERT_TRUE(garbage.ok()) << garbage.error();
  EXPECT_TRUE(garbage->delivery_interrupted);

  agent().script({{"method", "POST"},
                  {"path", "/rpc"},
                  {"headers", {{"content-type", "application/json"}}},
                  {"stall", "after-head"},
                  {"times", 1}});
  std::thread stopper([&] {
    // The two sends above made one request each, so the third is the silent one.
    EXPECT_TRUE(testing_support::eventually([&] { return agent().recorded("/rpc").size() >= 3; }));
    // The token cannot be used again after this, so the silent case has to come last.
    control.token.cancel();
  });
  auto silent = send(c);
  stopper.join();
  ASSERT_TRUE(silent.ok()) << silent.error();
  EXPECT_EQ(silent->state, "canceled");
  EXPECT_FALSE(silent->delivery_interrupted);
}

// Each case merges a snapshot into an outcome that already has a state, text, a task id and one
// file, to show what is replaced and what is kept. A part the snapshot lacks keeps its old value:
// "failed" without a message leaves the text "kept" and gets a general error. A rejection's
// message parts join to "ab", which becomes both text and error.
TEST(ApplyTaskSnapshot, MergesStateTextFilesAndFailure) {
  struct Case {
    const char* name;
    std::string task;
    std::string state;
    std::string text;
    std::optional<std::string> error;
    std::size_t files;
  } cases[] = {
      {"failed without a message", R"({"id":"t9","status":{"state":"failed"}})", "failed", "kept",
       "Task failed.", 1},
      {"rejected with its reason",
       R"({"id":"t9","status":{"state":"rejected","message":{"parts":[{"kind":"text","text":"a"},{"kind":"text","text":"b"}]}}})",
       "rejected", "ab", "ab", 1},
      {"completed with a file",
       R"({"id":"t9","status":{"state":"completed"},"artifacts":[{"artifactId":"a1","parts":[{"kind":"text","text":"new"},{"kind":"file","file":{"uri":"https://f.example/x.txt","name":"x.txt"}}]}]})",
       "completed", "new", std::nullopt, 1},
  };
  for (auto& c : cases) {
    // The snapshot goes through the real response reader, so the merge gets the same type as in a
    // send.
    auto reply = a2a::read_json_rpc_response(R"({"jsonrpc":"2.0","id":1,"result":)" + c.task + "}");
    ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error();
    ASSERT_TRUE(reply->result) << c.name;
    a2a::StreamOutcome outcome;
    outcome.state = "working";
    outcome.text = "kept";
    outcome.task_id = "t1";
    // This one file shows how lists are merged: the snapshot's file takes its place, so the count
    // stays 1, where appending would give 2.
    outcome.files.push_back(a2a::FileLink{});
    std::vector<StreamEvent> events;
    a2a::apply_task_snapshot(*reply->result, outcome,
                             [&](StreamEvent e) { events.push_back(std::move(e)); });
    // The snapshots say "t9", but a task id that is already known is kept.
    EXPECT_EQ(outcome.task_id, "t1") << c.name;
    EXPECT_EQ(outcome.state, c.state) << c.name;
    EXPECT_EQ(outcome.text, c.text) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
    EXPECT_EQ(outcome.files.size(), c.files) << c.name;
    // An Error event goes with a set error and with nothing else.
    std::size_t expected_events = c.error ? 1 : 0;
    std::size_t file_events = 0, error_events = 0;
    for (auto& e : events) {
      file_events += std::holds_alternative<a2a::event::Files>(e);
      error_events += std::holds_alternative<a2a::event::Error>(e);
    }
    EXPECT_EQ(error_events, expected_events) << c.name;
    // Every outcome ends with one file, but a Files event is sent only when the snapshot itself
    // brought files.
    EXPECT_EQ(file_events, std::string(c.name) == "completed with a file" ? 1u : 0u) << c.name;
  }
}

}  // namespace
