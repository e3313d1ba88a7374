// A streamed turn end to end against the fake agent: the events the page
// gets and their order, the ActiveTask's life, one turn at a time per
// agent, and agents that stall, trickle, send garbage or too much.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "runtime/timers.hpp"
#include "support.hpp"
#include "turns/turn_pacer.hpp"

namespace {

using namespace turns_test;

class StreamTurnTest : public TurnTest {};

TEST_F(StreamTurnTest, EventsArriveInOrderAndCarryTheTaskIdOnceTheStreamNamedIt) {
  auto session = connect();
  agent().script(stream_rule({{0, text_chunk("t1", "Hel", false)},
                              {150, text_chunk("t1", "lo")},
                              {150, status("t1", "completed", true)}}));
  auto a = args();
  a.origin_message_id = "6f1c2a9e-5b7d-4c3e-9a8b-0d1e2f3a4b5c";
  auto result = start_send(a).get();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->state, "completed");
  EXPECT_EQ(result->text, "Hello");
  EXPECT_EQ(result->task_id, "t1");

  const std::string agent_id = id();
  const std::string head =
      R"({"agentId":")" + agent_id + R"(","originMessageId":")" + *a.origin_message_id + R"(",)";
  auto texts = events.texts();
  ASSERT_EQ(texts.size(), 2u);
  // The first chunk's events were built before the stream had named its task.
  EXPECT_EQ(texts[0], head + R"("msg":{"type":"chunk","text":"Hel"}})");
  EXPECT_EQ(texts[1], head + R"("taskId":"t1","msg":{"type":"chunk","text":"lo"}})");
  // The message id of the request is the page's.
  EXPECT_EQ(bodies()[0]["params"]["message"]["messageId"], *a.origin_message_id);
  EXPECT_FALSE(session->active_task().has_value());
}

TEST_F(StreamTurnTest, AnAgentThatNeverNamesATaskGivesAnEmptyTaskId) {
  connect();
  agent().script(stream_rule({{0, text_chunk(std::nullopt, "Hi", false)}}));
  auto result = start_send(args()).get();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->task_id, "");
  EXPECT_EQ(result->state, "failed");
  EXPECT_TRUE(result->delivery_interrupted);
  auto values = events.values();
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.back()["msg"]["type"], "error");
  EXPECT_EQ(values.back()["originMessageId"], nullptr);
  for (const auto& v : values) EXPECT_FALSE(v.contains("taskId"));
}

TEST_F(StreamTurnTest, AttachmentsAreReadBeforeTheSessionIsLookedUp) {
  attachments::AttachmentGrants grants;
  env.grants = &grants;
  auto a = args();
  a.agent_id = "http://127.0.0.1:9/nobody";
  a.attachments = {"/etc/hostname"};
  auto result = start_send(a).get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "hostname can't be sent. Attach it again.");
  a.attachments.clear();
  result = start_send(a).get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Not connected to http://127.0.0.1:9/nobody.");
}

TEST_F(StreamTurnTest, PerMessageSettingsGoOntoTheConnection) {
  auto session = connect();
  struct Case {
    std::optional<std::string> device, locale;
    std::optional<std::string> want_device, want_locale;
  };
  const std::vector<Case> cases = {
      {"   ", "de-CH", std::nullopt, "de-CH"},
      {" abc ", "not a tag!", " abc ", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    agent().script(stream_rule({{0, status("t1", "completed", true)}}));
    auto a = args();
    a.device_id = c.device;
    a.locale = c.locale;
    a.voice_context = json{{"mode", "dictation"}};
    ASSERT_TRUE(start_send(a).get().ok());
    auto connection = session->connection.lock();
    EXPECT_EQ(connection->device_id, c.want_device);
    EXPECT_EQ(connection->locale, c.want_locale);
    EXPECT_EQ(connection->voice_context, std::nullopt);
  }
}

TEST_F(StreamTurnTest, ASecondSendToTheSameAgentWaitsForTheFirstToEnd) {
  auto session = connect();
  script_in_order(
      {stream_rule({{0, text_chunk("t1", "one", false)},
                    {1200, text_chunk("t1", " more")},
                    {0, status("t1", "completed", true)}}),
       stream_rule({{0, text_chunk("t2", "two", false)}, {0, status("t2", "completed", true)}})});
  // What the agent had been sent as each of the first turn's events came,
  // read while that turn still held its connection. Its last event comes
  // 1200 ms after its first: a second send that did not wait would have
  // reached the agent long before.
  std::mutex m;
  std::vector<std::size_t> sent_during_first;
  auto first = start_send(args("first"), [&](const a2a::StreamEvt&) {
    const auto sent = methods().size();
    std::lock_guard lock(m);
    sent_during_first.push_back(sent);
  });
  ASSERT_TRUE(eventually([&] { return events.size() == 1; }));
  auto second = start_send(args("second"));
  auto r1 = first.get();
  ASSERT_TRUE(r1.ok()) << r1.error();
  EXPECT_EQ(r1->text, "one more");
  auto r2 = second.get();
  ASSERT_TRUE(r2.ok()) << r2.error();
  EXPECT_EQ(r2->text, "two");
  {
    std::lock_guard lock(m);
    ASSERT_EQ(sent_during_first.size(), 2u);
    EXPECT_EQ(sent_during_first.back(), 1u) << "the second send went out during the first turn";
  }
  EXPECT_EQ(methods().size(), 2u);
  auto values = events.values();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0]["msg"]["text"], "one");
  EXPECT_EQ(values[1]["msg"]["text"], " more");
  EXPECT_EQ(values[2]["msg"]["text"], "two");
}

TEST_F(StreamTurnTest, ATurnOnlyClearsTheActiveTaskItInstalled) {
  auto session = connect();
  agent().script(
      stream_rule({{0, status("t1", "working")}, {600, status("t1", "completed", true)}}));
  auto turn = start_send(args());
  ASSERT_TRUE(eventually([&] { return session->active_task().has_value(); }));
  // As a message whose agent interrupted the turn would.
  const app_state::ActiveTask other{nullptr, "elsewhere", std::nullopt, std::nullopt, {}};
  session->set_active_task(other);
  ASSERT_TRUE(turn.get().ok());
  auto left = session->active_task();
  ASSERT_TRUE(left.has_value());
  EXPECT_TRUE(left->same_send(other));
}

TEST_F(StreamTurnTest, GarbageFramesAreSkippedAndATrickledStreamIsPiecedTogether) {
  connect();
  agent().script({{"method", "POST"},
                  {"path", "/rpc"},
                  {"headers", {{"content-type", "text/event-stream"}}},
                  {"trickle",
                   {{"data", "data: {not json\n\n: keep-alive\n\ndata: [1,2\n\n" +
                                 text_chunk("t1", "ok", false) + status("t1", "completed", true)},
                    {"interval_ms", 1}}},
                  {"times", 1}});
  auto result = start_send(args()).get();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->state, "completed");
  EXPECT_EQ(result->text, "ok");
  ASSERT_EQ(events.size(), 1u);
}

TEST_F(StreamTurnTest, AnEventTooLargeForTheReaderEndsTheTurnAsInterrupted) {
  connect();
  // One line that never ends: the reader gives up at its line limit.
  agent().script({{"method", "POST"},
                  {"path", "/rpc"},
                  {"headers", {{"content-type", "text/event-stream"}}},
                  {"endless", "data: xxxxxxxx"},
                  {"times", 1}});
  auto result = start_send(args()).get();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->state, "failed");
  EXPECT_TRUE(result->delivery_interrupted);
  EXPECT_EQ(result->error, a2a::kInterruptedText);
}

TEST_F(StreamTurnTest, AnErrorFrameFailsTheSendAndClearsItsActiveTask) {
  auto session = connect();
  agent().script(
      stream_rule({{0, R"(data: {"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"nope"}})"
                       "\n\n"}}));
  auto result = start_send(args()).get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rfind("agent error: ", 0), 0u) << result.error();
  EXPECT_FALSE(session->active_task().has_value());
}

TEST_F(StreamTurnTest, AFailedBearerLeavesNoActiveTaskAndSendsNothing) {
  a2a::AuthConfig oauth;
  oauth.value = a2a::AuthConfig::OAuth2ClientCredentials{
      agent().url("/token?status=401"), "id", "secret", {}};
  auto session = connect("/rpc", true, oauth);
  auto result = start_send(args()).get();
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(session->active_task().has_value());
  EXPECT_TRUE(agent().recorded("/rpc").empty());
}

}  // namespace

namespace {

using namespace turns_test;

class PacedTurnTest : public TurnTest {};

// An agent that floods its stream with one-character chunks, sent as fast
// as the connection takes them: every character reaches the page once and
// in order, the page gets a number of events set by the time the turn took
// (one hand-over per frame interval), not by the number of chunks, and the
// queues on the way never hold more than their bounds.
TEST_F(PacedTurnTest, AFloodOfOneCharacterChunksIsPacedAndComplete) {
  connect();
  constexpr int kChunks = 100000;
  std::string body;
  std::string text;
  for (int i = 0; i < kChunks; ++i) {
    const std::string c(1, static_cast<char>('a' + i % 26));
    text += c;
    body += text_chunk("t1", c, i > 0);
  }
  body += status("t1", "completed", true);
  agent().script(stream_rule({{0, body}}));

  // The page's thread: hand-overs run there, and events reach the page in
  // the order they were posted to it, as on the UI thread.
  runtime::TimerQueue page_thread;
  const auto now = [] { return std::chrono::steady_clock::now(); };
  const turns::EventSink record = events.sink();
  const turns::TurnPacer pacer(
      [&](const a2a::StreamEvt& e) { page_thread.schedule(now(), [&record, e] { record(e); }); },
      [&](std::chrono::milliseconds delay, std::function<void()> fn) {
        page_thread.schedule(now() + delay, std::move(fn));
      });
  const auto started = now();
  auto result = turns::streaming_send(state, env, args(), pacer.sink());
  pacer.finish();
  const auto took = now() - started;
  std::promise<void> drained;
  page_thread.schedule(now(), [&] { drained.set_value(); });
  drained.get_future().wait();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->text, text);

  std::string seen;
  std::size_t chunk_events = 0;
  for (const auto& v : events.values())
    if (v["msg"]["type"] == "chunk") {
      seen += v["msg"]["text"].get<std::string>();
      ++chunk_events;
    }
  EXPECT_EQ(seen, text);
  // One hand-over per interval, the few a quiet stream may take back to back
  // before the pace holds, and the closing one of `finish`.
  const auto intervals = static_cast<std::size_t>(took / runtime::kFrameInterval);
  EXPECT_LE(pacer.queue().hand_overs(), intervals + runtime::kPaceBurst + 1);
  // Chunks join within a hand-over; those read before the turn had learnt
  // its task id carry no label and make one event more.
  EXPECT_LE(chunk_events, pacer.queue().hand_overs() + 1);
  EXPECT_LT(chunk_events, static_cast<std::size_t>(kChunks));
  EXPECT_LE(pacer.queue().peak_items(), runtime::kPacedMaxItems);
  EXPECT_LE(pacer.queue().peak_bytes(), runtime::kPacedMaxBytes);
}

}  // namespace
