// Stop: the stop of a running turn never waits behind it, asks the agent
// once the task id is known, falls back to cancelling the turn itself, and
// that fallback never reaches a later turn. A remote cancel queues behind
// the turn like any request.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "runtime/runtime.hpp"
#include "support.hpp"
#include "turns/cancel_task.hpp"

namespace {

using namespace turns_test;

class StopTest : public TurnTest {
 protected:
  json cancel_bodies() {
    json out = json::array();
    for (auto& b : bodies())
      if (b["method"] == "tasks/cancel") out.push_back(b);
    return out;
  }
};

const turns::CancelTiming kQuickFallback{100ms, 40, 300ms};
const turns::CancelTiming kNoFallback{100ms, 40, 60s};

TEST_F(StopTest, WithoutASessionOrARunningSendNothingIsSent) {
  EXPECT_TRUE(turns::cancel_task(state, "http://127.0.0.1:9/nobody").ok());
  connect();
  EXPECT_TRUE(turns::cancel_task(state, id()).ok());
  EXPECT_TRUE(agent().recorded("/rpc").empty());
}

TEST_F(StopTest, AcceptedCancelLeavesTheTurnToTheAgentUntilTheFallback) {
  connect();
  // The agent says yes but keeps the stream open: only the fallback ends it.
  agent().script(stream_rule({{0, text_chunk("t1", "x", false)}, {30000, ""}}));
  // Held time: the fallback ends the turn only when the test moves time on.
  runtime::HeldTime time;
  auto turn = start_send(args());
  ASSERT_TRUE(eventually([&] { return events.size() == 1; }));
  // The stop did not queue behind the turn, which holds the connection for
  // the agent's 30 s, longer than the wait.
  auto stop = std::async(std::launch::async,
                         [&] { return turns::cancel_task(state, id(), kQuickFallback); });
  ASSERT_TRUE(testing_support::ready(stop)) << "the stop queued behind the turn";
  EXPECT_TRUE(stop.get().ok());
  EXPECT_EQ(turn.wait_for(0ms), std::future_status::timeout) << "ended before the fallback";
  time.advance(kQuickFallback.fallback);
  ASSERT_EQ(turn.wait_for(10s), std::future_status::ready);
  auto result = turn.get();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->state, "canceled");
  auto cancels = cancel_bodies();
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0]["params"], json({{"id", "t1"}}));
  EXPECT_EQ(cancels[0]["jsonrpc"], "2.0");
  EXPECT_TRUE(a2a::is_uuid_text(std::string(cancels[0]["id"])));
}

TEST_F(StopTest, ATaskIdThatComesLateIsCancelledOnceItAppears) {
  connect();
  agent().script(stream_rule({{0, text_chunk(std::nullopt, "thinking", false)},
                              {1500, status("t9", "working")},
                              {30000, ""}}));
  auto turn = start_send(args());
  ASSERT_TRUE(eventually([&] { return events.size() == 1; }));
  // The fallback comes after the id, so only the request can explain it.
  EXPECT_TRUE(turns::cancel_task(state, id(), turns::CancelTiming{100ms, 40, 3000ms}).ok());
  auto cancels = cancel_bodies();
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0]["params"]["id"], "t9");
  EXPECT_EQ(turn.get()->state, "canceled");
}

TEST_F(StopTest, ATaskIdThatNeverComesEndsTheTurnLocallyAfterThePolls) {
  connect();
  agent().script(silent_stream_rule());
  // Held time: a poll's wait is over only when the test moves time on, so
  // the time moved until the stop returns is at least what its polls waited.
  runtime::HeldTime time;
  auto turn = start_send(args());
  auto session = state.get(id());
  ASSERT_TRUE(eventually([&] { return (*session)->active_task().has_value(); }));
  auto stop =
      std::async(std::launch::async, [&] { return turns::cancel_task(state, id(), kNoFallback); });
  std::chrono::milliseconds moved{0};
  ASSERT_TRUE(eventually([&] {
    if (stop.wait_for(0ms) == std::future_status::ready) return true;
    time.advance(kNoFallback.poll);
    moved += kNoFallback.poll;
    return false;
  }));
  EXPECT_TRUE(stop.get().ok());
  EXPECT_GE(moved, kNoFallback.polls * kNoFallback.poll);  // forty polls of 100 ms
  ASSERT_EQ(turn.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(turn.get()->state, "canceled");
  EXPECT_EQ(cancel_bodies().size(), 0u);
}

TEST_F(StopTest, ARefusedCancelStopsTheTurnAtOnceAndSaysWhy) {
  connect();
  const auto refusal = [](int code, const std::string& message) {
    return reply_rule(
        200, {{"jsonrpc", "2.0"}, {"id", 1}, {"error", {{"code", code}, {"message", message}}}});
  };
  struct Case {
    json rule;
    std::string error;
  };
  const std::vector<Case> cases = {
      {reply_rule(404, "no such task"), "cancel HTTP 404 Not Found: no such task"},
      // Said no in band: not stopped, whatever the status.
      {refusal(-32001, "Task not found"), "cancel agent error -32001: Task not found"},
  };
  for (const auto& c : cases) {
    agent().reset();
    events.clear();
    script_in_order({stream_rule({{0, text_chunk("t1", "x", false)}, {30000, ""}}), c.rule});
    auto turn = start_send(args());
    ASSERT_TRUE(eventually([&] { return events.size() == 1; }));
    auto stopped = turns::cancel_task(state, id(), kNoFallback);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), c.error);
    ASSERT_EQ(turn.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(turn.get()->state, "canceled");
  }
}

TEST_F(StopTest, ATaskThatCannotBeCancelledGoesOnToTheAgentsOwnEnd) {
  connect();
  script_in_order(
      {stream_rule({{0, text_chunk("t1", "x", false)},
                    {300, text_chunk("t1", " and more")},
                    {0, status("t1", "completed", true)}}),
       reply_rule(200, {{"jsonrpc", "2.0"},
                        {"id", 1},
                        {"error", {{"code", -32002}, {"message", "Task cannot be canceled"}}}})});
  // Held time: the fallback, were it armed, would end the turn as soon as
  // the test moves time past it, long before the agent's next piece.
  runtime::HeldTime time;
  auto turn = start_send(args());
  ASSERT_TRUE(eventually([&] { return events.size() == 1; }));
  auto refused = turns::cancel_task(state, id(), kQuickFallback);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "task not cancelable: cancel agent error -32002: Task cannot be canceled");
  EXPECT_TRUE(refused.error().starts_with("task not cancelable"));
  time.advance(kQuickFallback.fallback);
  ASSERT_EQ(turn.wait_for(10s), std::future_status::ready);
  auto result = turn.get();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->state, "completed");
  EXPECT_EQ(result->text, "x and more");
}

TEST_F(StopTest, ALateFallbackNeverReachesTheNextTurn) {
  connect();
  agent().script(
      stream_rule({{0, text_chunk("t1", "x", false)}, {200, status("t1", "canceled", true)}}));
  runtime::HeldTime time;
  auto first = start_send(args("one"));
  ASSERT_TRUE(eventually([&] { return events.size() == 1; }));
  const turns::CancelTiming timing{100ms, 40, 700ms};
  EXPECT_TRUE(turns::cancel_task(state, id(), timing).ok());
  EXPECT_EQ(first.get()->state, "canceled");
  agent().script(
      stream_rule({{0, text_chunk("t2", "x", false)}, {1500, status("t2", "completed", true)}}));
  events.clear();
  auto running = start_send(args("two"));
  ASSERT_TRUE(eventually([&] { return events.size() == 1; }));
  // The first turn's fallback fires while this one runs, and has run by the
  // time the advance returns.
  time.advance(timing.fallback);
  auto second = running.get();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->state, "completed");
}

TEST_F(StopTest, SendCancelCarriesTheBearerButNoDeviceHeaders) {
  net::HttpClient http;
  EXPECT_TRUE(turns::send_cancel(http, agent().url("/rpc"), std::string("tok"), "t1").ok());
  auto recorded = agent().recorded("/rpc");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["headers"]["authorization"], "Bearer tok");
  EXPECT_FALSE(recorded[0]["headers"].contains("x-a2a-tz"));
  EXPECT_EQ(std::string(recorded[0]["body"]).rfind(R"({"id":")", 0), 0u);
  auto refused = turns::send_cancel(http, "http://127.0.0.1:9/", std::nullopt, "t1");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("cancel POST: ", 0), 0u) << refused.error();
}

TEST_F(StopTest, ARemoteCancelWaitsForTheRunningTurn) {
  connect();
  agent().script(stream_rule({{0, text_chunk("t1", "x", false)},
                              {1000, text_chunk("t1", "y")},
                              {0, status("t1", "completed", true)}}));
  // What the agent had been asked to cancel as each of the turn's events
  // came, read while the turn still held its connection. The turn's last
  // event comes 1000 ms after its first: a remote cancel that did not wait
  // would have reached the agent long before.
  std::mutex m;
  std::vector<std::size_t> cancels_during_turn;
  auto turn = start_send(args(), [&](const a2a::StreamEvt&) {
    const auto seen = cancel_bodies().size();
    std::lock_guard lock(m);
    cancels_during_turn.push_back(seen);
  });
  ASSERT_TRUE(eventually([&] { return events.size() == 1; }));
  auto remote = std::async(std::launch::async,
                           [&] { return turns::cancel_remote_task(state, id(), "other"); });
  ASSERT_TRUE(turn.get().ok());
  EXPECT_TRUE(remote.get().ok());
  {
    std::lock_guard lock(m);
    ASSERT_EQ(cancels_during_turn.size(), 2u);
    EXPECT_EQ(cancels_during_turn.back(), 0u) << "the remote cancel went out during the turn";
  }
  EXPECT_EQ(cancel_bodies().at(0)["params"]["id"], "other");
  EXPECT_EQ(turns::cancel_remote_task(state, "nobody", "t").error(), "Not connected to nobody.");
}

}  // namespace
