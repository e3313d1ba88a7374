// Messages sent while a turn runs: they never wait for the turn's lock, an
// interrupt hands stop over to the new stream, the outcome follows the
// agent's word, and silence after the agent's answer counts from that
// answer.
#include "turns/mid_task.hpp"

#include <gtest/gtest.h>

#include "support.hpp"
#include "turns/cancel_task.hpp"

namespace {

using namespace turns_test;

class MidTaskTest : public TurnTest {
 protected:
  turns::MidTaskArgs mid(const std::string& text = "also this") {
    turns::MidTaskArgs m;
    m.agent_id = id();
    m.text = text;
    m.active_task_id = "t1";
    m.client_msg_id = "c1";
    return m;
  }
  std::future<core::Result<turns::MidTaskOutcome>> start_mid(
      turns::MidTaskArgs m, std::chrono::milliseconds deadline = turns::kAckDeadline) {
    return std::async(std::launch::async, [this, m = std::move(m), deadline] {
      return turns::send_message_during_task(state, m, events.sink(), deadline);
    });
  }
  turns::MidTaskArgs voice() {
    auto m = mid("spoken");
    m.voice_context = json{{"mode", "conversation"}, {"last_heard", "hi"}, {"interrupted", true}};
    m.context_id = "ctx-v";
    return m;
  }
  std::string outcome_text(core::Result<turns::MidTaskOutcome> r) {
    if (!r) return "error: " + r.error();
    return a2a::dump(turns::to_json(*r));
  }
};

TEST_F(MidTaskTest, AnInterruptMakesTheMessageTheRunningTaskThatStopEnds) {
  auto session = connect();
  const json interrupt = {
      {"decision", "interrupt"}, {"client_msg_id", "c1"}, {"interrupted_task_id", "t1"}};
  script_in_order(
      {stream_rule({{0, text_chunk("t1", "x", false)}, {2500, status("t1", "completed", true)}}),
       stream_rule({{0, disposition("t2", "working", interrupt)}, {30000, ""}})});
  auto a = args();
  a.context_id = "ctx-9";
  auto turn = start_send(a);
  ASSERT_TRUE(eventually([&] { return events.size() == 1; }));
  auto m = mid();
  m.context_id = "ignored while a task runs";
  auto message = start_mid(m);
  ASSERT_TRUE(eventually([&] {
    auto running = session->active_task();
    return running && running->control.task_id->get() == "t2";
  }));
  // Stop now reaches the new stream, not the interrupted turn.
  EXPECT_TRUE(turns::cancel_task(state, id(), turns::CancelTiming{100ms, 40, 300ms}).ok());
  ASSERT_EQ(message.wait_for(10s), std::future_status::ready);
  auto outcome = message.get();
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome->kind, turns::MidTaskOutcome::Kind::accepted);
  EXPECT_EQ(outcome->state, "canceled");
  EXPECT_EQ(outcome->new_task_id, "t2");
  ASSERT_TRUE(outcome->disposition.has_value());
  EXPECT_EQ(outcome->disposition->interrupted_task_id, "t1");
  EXPECT_FALSE(session->active_task().has_value());

  // The interrupted turn goes on to its own end; its token was left alone.
  auto ended = turn.get();
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_EQ(ended->state, "completed");

  auto sent = bodies();
  ASSERT_GE(sent.size(), 3u);
  const json& message_body = sent[1];
  EXPECT_EQ(message_body["method"], "message/stream");
  EXPECT_EQ(message_body["params"]["message"]["contextId"], "ctx-9");
  EXPECT_EQ(message_body["params"]["message"]["metadata"],
            json({{"client_msg_id", "c1"}, {"sent_during_task_id", "t1"}}));
  EXPECT_EQ(message_body["params"]["message"]["parts"],
            json::parse(R"([{"kind":"text","text":"also this"}])"));
  EXPECT_EQ(sent[2]["method"], "tasks/cancel");
  EXPECT_EQ(sent[2]["params"]["id"], "t2");
  auto forwarded = events.values();
  ASSERT_GE(forwarded.size(), 2u);
  EXPECT_EQ(forwarded[1]["originMessageId"], "c1");
  EXPECT_EQ(forwarded[1]["msg"]["type"], "disposition");
}

TEST_F(MidTaskTest, OutcomesFollowTheAgentsWordAndItsSilence) {
  connect();
  struct Case {
    const char* what;
    json rule;
    std::chrono::milliseconds deadline;
    std::string expected;
  };
  json queued = {{"decision", "queue"}, {"reason", "busy"}};
  // The deadline of the two cases that prove where it is counted from, and
  // a wait past it: the agent's own delays are longer than the deadline, so
  // a deadline counted from the wrong point always fires, while the event
  // right after the 2xx has the whole deadline to come however busy the
  // machine is.
  constexpr auto kDeadline = 5000ms;
  constexpr int kPastDeadlineMs = 6000;
  json slow_head =
      stream_rule({{0, text_chunk("t4", "ok", false) + status("t4", "completed", true)}});
  slow_head["delay_ms"] = kPastDeadlineMs;
  const std::vector<Case> cases = {
      {"queued", stream_rule({{0, disposition("t3", "rejected", queued)}}), turns::kAckDeadline,
       R"({"outcome":"queued","reason":"busy","client_msg_id":"c1"})"},
      {"silent after the answer", silent_stream_rule(), 500ms,
       R"({"outcome":"queued_timeout","client_msg_id":"c1"})"},
      // The deadline runs from the 2xx, not from the request.
      {"slow answer, prompt event", slow_head, kDeadline,
       R"({"outcome":"accepted","new_task_id":"t4","state":"completed","text":"ok","files":[],)"
       R"("disposition":null,"client_msg_id":"c1"})"},
      // Once anything arrived the deadline no longer matters.
      {"event, then a long wait",
       stream_rule(
           {{0, text_chunk("t5", "x", false)}, {kPastDeadlineMs, status("t5", "completed", true)}}),
       kDeadline,
       R"({"outcome":"accepted","new_task_id":"t5","state":"completed","text":"x","files":[],)"
       R"("disposition":null,"client_msg_id":"c1"})"},
      {"ends without a final state", stream_rule({{0, text_chunk("t6", "x", false)}}),
       turns::kAckDeadline,
       R"({"outcome":"accepted","new_task_id":"t6","state":"working","text":"x","files":[],)"
       R"("disposition":null,"client_msg_id":"c1"})"},
      {"refused", reply_rule(401, "denied"), turns::kAckDeadline,
       "error: HTTP 401 Unauthorized: denied"},
  };
  for (const auto& c : cases) {
    agent().reset();
    agent().script(c.rule);
    EXPECT_EQ(outcome_text(start_mid(voice(), c.deadline).get()), c.expected) << c.what;
    EXPECT_EQ(agent().recorded("/rpc").size(), 1u) << c.what;
  }
  // The spoken message went into its own conversation, with its voice context.
  const json body = bodies()[0];
  EXPECT_EQ(body["params"]["message"]["contextId"], "ctx-v");
  EXPECT_EQ(body["params"]["message"]["metadata"]["voice_context"],
            json({{"mode", "conversation"}, {"last_heard", "hi"}, {"interrupted", true}}));
}

TEST_F(MidTaskTest, RefusedBeforeAnythingIsSent) {
  EXPECT_EQ(outcome_text(start_mid(mid()).get()), "error: Not connected to " + id() + ".");
  connect();
  EXPECT_EQ(outcome_text(start_mid(mid()).get()), "error: " + std::string(turns::kNoActiveTask));
  auto half_voice = voice();
  half_voice.context_id.reset();
  EXPECT_EQ(outcome_text(start_mid(half_voice).get()),
            "error: " + std::string(turns::kNoActiveTask));
  connect("/rpc", false);
  EXPECT_EQ(outcome_text(start_mid(voice()).get()), "error: " + std::string(turns::kNoExtension));
  EXPECT_TRUE(agent().recorded("/rpc").empty());
}

TEST_F(MidTaskTest, DuringATurnTheCardIsNotReadAndTheMessageGoesOut) {
  connect("/rpc", false);
  script_in_order(
      {stream_rule({{0, text_chunk("t1", "x", false)}, {4000, status("t1", "completed", true)}}),
       stream_rule({{0, text_chunk("t7", "ok", false) + status("t7", "completed", true)}})});
  auto turn = start_send(args());
  ASSERT_TRUE(eventually([&] { return events.size() == 1; }));
  auto outcome = start_mid(mid()).get();
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome->new_task_id, "t7");
  EXPECT_EQ(turn.wait_for(0ms), std::future_status::timeout) << "waited behind the turn";
  EXPECT_TRUE(turn.get().ok());
}

}  // namespace
