#include "a2a/stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using a2a::BodyChannel;
using a2a::StreamControl;
using a2a::StreamEvent;
using a2a::StreamOutcome;

std::string status_event(const std::string& task, const std::string& state,
                         const std::string& text = "") {
  std::string message;
  if (!text.empty())
    message = R"(,"message":{"kind":"message","role":"agent","parts":[{"kind":"text","text":")" +
              text + R"("}]})";
  return R"(data: {"jsonrpc":"2.0","id":1,"result":{"kind":"status-update","taskId":")" + task +
         R"(","contextId":"ctx","status":{"state":")" + state + "\"" + message +
         R"(},"final":false}})" + "\n\n";
}

const std::string kErrorEvent =
    "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32000,\"message\":\"no\"}}\n\n";

StreamOutcome working() {
  StreamOutcome o;
  o.state = "working";
  return o;
}

struct Reader {
  StreamOutcome outcome = working();
  StreamControl control;
  std::vector<StreamEvent> events;
  a2a::Emit emit = [this](StreamEvent e) { events.push_back(std::move(e)); };
  core::Status run(const BodyChannel& body) {
    return a2a::consume_sse(body, outcome, control, emit);
  }
};

void push_bytes(const BodyChannel& body, const std::string& text) {
  for (char ch : text) body.push(a2a::body::Chunk{std::string(1, ch)});
}

TEST(ConsumeSse, ByteSizedChunksReachTheFramesInOrderAndStopAtATerminalState) {
  BodyChannel body;
  push_bytes(body, ": ping\n\n" + status_event("t1", "working") +
                       status_event("t1", "completed", "done") + status_event("t1", "working"));
  body.push(a2a::body::End{});
  Reader r;
  auto s = r.run(body);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(r.outcome.state, "completed");
  EXPECT_EQ(r.outcome.task_id, "t1");
  EXPECT_EQ(r.control.task_id->get(), "t1");
  EXPECT_FALSE(r.events.empty());
  // What came after the terminal frame is left unread.
  auto rest = a2a::select_frame_or_cancel(r.control.token, body);
  ASSERT_TRUE(rest.has_value());
  EXPECT_TRUE(std::holds_alternative<a2a::body::Chunk>(*rest));
}

TEST(ConsumeSse, ARejectedFrameStopsTheChunkAndPublishesNothing) {
  BodyChannel body;
  body.push(a2a::body::Chunk{status_event("t1", "working") + kErrorEvent +
                             status_event("t1", "completed")});
  Reader r;
  auto s = r.run(body);
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().starts_with("agent error: ")) << s.error();
  EXPECT_EQ(r.outcome.state, "working");  // the third frame was not handled
  EXPECT_EQ(r.outcome.task_id, "t1");
  EXPECT_EQ(r.control.task_id->get(), std::nullopt);
}

TEST(ConsumeSse, TheFirstPublishedTaskIdStays) {
  BodyChannel body;
  body.push(a2a::body::Chunk{status_event("t2", "working")});
  body.push(a2a::body::End{});
  Reader r;
  ASSERT_TRUE(r.control.task_id->set_if_empty("t1"));
  ASSERT_TRUE(r.run(body).ok());
  EXPECT_EQ(r.outcome.task_id, "t2");
  EXPECT_EQ(r.control.task_id->get(), "t1");
}

TEST(ConsumeSse, EndsOfTheBody) {
  struct Case {
    const char* name;
    std::vector<a2a::BodyItem> items;
    std::optional<std::string> error;
  } cases[] = {
      {"clean end drops an unclosed event",
       {a2a::body::Chunk{"data: {\"result\":{\"kind\":\"status-update\",\"taskId\":\"x\""},
        a2a::body::End{}},
       std::nullopt},
      {"read error",
       {a2a::body::Chunk{": hi\n"}, a2a::body::ReadError{"Recv failure: reset"}},
       "stream read: Recv failure: reset"},
  };
  for (auto& c : cases) {
    BodyChannel body;
    for (auto& item : c.items) body.push(item);
    Reader r;
    auto s = r.run(body);
    EXPECT_EQ(s.ok() ? std::nullopt : std::optional(s.error()), c.error) << c.name;
    EXPECT_EQ(r.outcome.state, "working") << c.name;
    EXPECT_EQ(r.outcome.task_id, std::nullopt) << c.name;
  }
}

TEST(ConsumeSse, CancellationWhileIdleEndsWithCanceledAndSuccess) {
  // A queue of four bytes: the second comment is let in only once the reader
  // has taken the first, so the cancel comes to a stream the reader is
  // already reading and that has nothing more to give, however late the
  // reader's thread starts.
  BodyChannel body(4);
  Reader r;
  std::thread stopper([&] {
    body.push(a2a::body::Chunk{": a\n"});
    body.push(a2a::body::Chunk{": b\n"});
    r.control.token.cancel();
  });
  auto s = r.run(body);
  stopper.join();
  EXPECT_TRUE(s.ok());
  EXPECT_EQ(r.outcome.state, "canceled");
}

TEST(ConsumeSse, TheTokenWinsOverAReadyChunk) {
  BodyChannel body;
  body.push(a2a::body::Chunk{status_event("t1", "completed")});
  Reader r;
  r.control.token.cancel();
  ASSERT_TRUE(r.run(body).ok());
  EXPECT_EQ(r.outcome.state, "canceled");
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(r.control.task_id->get(), std::nullopt);
}

// An agent sending faster than its turn is read: the transfer's pushes wait
// for the reader, so the queue between them never holds more than its bound,
// and every byte arrives once and in order.
TEST(BodyChannel, AProducerFasterThanTheReaderWaitsForIt) {
  constexpr std::size_t kBound = 64;
  BodyChannel body(kBound);
  std::string sent;
  for (int i = 0; i < 20000; ++i) sent += static_cast<char>('a' + i % 26);
  std::thread producer([&] {
    for (std::size_t at = 0, n = 1; at < sent.size(); at += n, n = n % 7 + 1)
      body.push(a2a::body::Chunk{sent.substr(at, n)});
    body.push(a2a::body::End{});
  });
  const core::CancellationToken never;
  std::string got;
  for (;;) {
    auto item = a2a::select_frame_or_cancel(never, body);
    ASSERT_TRUE(item.has_value());
    if (std::holds_alternative<a2a::body::End>(*item)) break;
    got += std::get<a2a::body::Chunk>(*item).bytes;
  }
  producer.join();
  EXPECT_EQ(got, sent);
  EXPECT_LE(body.peak_bytes(), kBound);
}

// A reader that stops reading closes the channel: a producer waiting for
// room is let go, and what it still pushes is dropped.
TEST(BodyChannel, ClosingReleasesAWaitingProducer) {
  BodyChannel body(8);
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) body.push(a2a::body::Chunk{"abcd"});
  });
  body.close();
  producer.join();  // hangs here if a push kept waiting
  EXPECT_TRUE(body.closed());
  EXPECT_LE(body.peak_bytes(), 8u);
}

TEST(SleepOrCancel, ReportsTheToken) {
  core::CancellationToken token;
  EXPECT_FALSE(a2a::sleep_or_cancel(token, 1ms));
  token.cancel();
  EXPECT_TRUE(a2a::sleep_or_cancel(token, 10s));
}

}  // namespace
