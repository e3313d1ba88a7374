// The stream loop against the fake coordinator, on a clock and a sleeper of
// the test's own: waits are recorded, not waited, and the loop ends after a
// chosen number of them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "coord_stream/event_stream.hpp"
#include "peer.hpp"
#include "runtime/timers.hpp"

namespace {

using coord_stream::Clock;
using stream_test::J;
using stream_test::Peer;
using namespace std::chrono_literals;

const J kReconnected = J{{"type", "coord.reconnected"}};

struct Signal {
  std::string code;
  J attrs;
  bool operator==(const Signal&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Signal& s) {
  return o << s.code << " " << s.attrs.dump();
}

Signal refused(int status) {
  return {"client.stream.connect_failed", J{{"http_status", status}}};
}
Signal unreachable() {
  return {"client.stream.connect_failed", J{{"reason", "unreachable"}}};
}
Signal dropped(const char* reason) {
  return {"client.stream.dropped", J{{"reason", reason}}};
}

struct Outcome {
  std::vector<J> frames;
  std::vector<Signal> signals;
  std::vector<long> waits;  // seconds
  // How each connection's transfer ended: its error text, or "" when the
  // coordinator ended it in order.
  std::vector<std::string> ended;
};

struct Harness {
  std::string base = Peer::get().base();
  std::optional<std::string> token = "cvs1_stream";
  std::optional<coordinator::TenantSession> tenant;
  std::size_t waits = 1;      // the loop ends at this wait
  Clock::duration step = 0s;  // added at every reading of the clock
  std::chrono::milliseconds stall = 5000ms;
  std::size_t cap = coord_stream::kMaxFrameBytes;
  std::function<void(const J&)> emit;  // none: frames are recorded as they come

  Outcome run() {
    Outcome out;
    Clock::time_point now = Clock::time_point{} + 1h;
    core::CancellationToken cancel;
    net::ClientOptions options;
    options.connect_timeout = 2000ms;
    net::HttpClient client(options);

    coord_stream::LoopDeps d;
    d.coordinator_base = base;
    d.global_token = [&] { return token; };
    d.cached_tenant = [&](const std::string&) { return tenant; };
    d.send = [&](const net::Request& r) {
      auto answer = client.send(r);
      out.ended.push_back(answer.ok() ? "" : answer.error());
      return answer;
    };
    d.emit = emit ? emit : [&](const J& frame) { out.frames.push_back(frame); };
    d.report = [&](std::string_view code, const J& attrs) {
      out.signals.push_back({std::string(code), attrs});
    };
    d.now = [&] { return now += step; };
    d.sleep = [&](std::chrono::seconds s, const core::CancellationToken&) {
      out.waits.push_back(static_cast<long>(s.count()));
      now += s;
      if (out.waits.size() < waits) return false;
      cancel.cancel();
      return true;
    };
    d.stall = stall;
    d.max_frame_bytes = cap;
    coord_stream::run_coord_stream(d, cancel);
    return out;
  }
};

class StreamLoop : public ::testing::Test {
 protected:
  void SetUp() override { c().reset(); }
  static Peer& c() { return Peer::get(); }
  static void stream(J rule) {
    rule["method"] = "GET";
    if (!rule.contains("path")) rule["path"] = "/stream";
    c().script(rule);
  }
  static J event_stream_body(const std::string& body) {
    return J{{"headers", {{"content-type", "text/event-stream"}}}, {"body", body}};
  }
};

TEST_F(StreamLoop, FramesArriveAsTheCoordinatorSentThem) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<J> frames;
    std::vector<Signal> signals;
  } cases[] = {
      {"two frames",
       "data: {\"type\":\"room.message\",\"room_id\":\"r1\"}\n\ndata: 2\n\n",
       {J{{"type", "room.message"}, {"room_id", "r1"}}, J(2)},
       {}},
      {"CR LF and no space",
       "data:{\"a\":[1,\"\xC3\xA9\"]}\r\n\r\n",
       {J{{"a", {1, "\xC3\xA9"}}}},
       {}},
      {"an object over two data lines", "data: {\"a\":\ndata: true}\n\n", {J{{"a", true}}}, {}},
      {"not JSON, then a frame", "data: {oops\n\ndata: null\n\n", {J(nullptr)}, {}},
      {"comments and other fields", ": keep-alive\nevent: x\nid: 9\nretry: 1\n\n", {}, {}},
      {"a frame cut before its empty line",
       "data: 1\n\ndata: 2\n",
       {J(1)},
       {dropped("truncated_frame")}},
      {"an unfinished line", "data", {}, {dropped("truncated_frame")}},
      {"garbage", std::string("\x01\x02\xC3\xBF garbage {]\n\nnot a field\ndata: [\n\n"), {}, {}},
      {"an empty body", "", {}, {}},
  };
  for (const auto& k : cases) {
    c().reset();
    stream(event_stream_body(k.body));
    auto out = Harness{}.run();
    EXPECT_EQ(out.frames, k.frames) << k.name;
    EXPECT_EQ(out.signals, k.signals) << k.name;
  }
}

TEST_F(StreamLoop, AsksForTheStreamWithTheRightBearerOnTheRightBase) {
  stream(event_stream_body(""));
  Harness h;
  (void)h.run();
  auto seen = c().requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["path"], "/stream");
  EXPECT_EQ(seen[0]["query"], "?features=desktop_jump_v1");
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer cvs1_stream");
  EXPECT_FALSE(seen[0]["headers"].contains("last-event-id"));

  // A usable cached route: its base and its bearer.
  c().reset();
  stream({{"path", "/cell/stream"}, {"body", ""}});
  h.tenant = coordinator::TenantSession{c().base() + "/cell", "cvcel_cell", {}};
  (void)h.run();
  seen = c().requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["path"], "/cell/stream");
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer cvcel_cell");
}

TEST_F(StreamLoop, RefusalsBackOffFromOneSecondToThirty) {
  for (int status : {503, 401}) {
    c().reset();
    stream({{"status", status}, {"body", {{"detail", "no"}}}});
    Harness h;
    h.waits = 8;
    auto out = h.run();
    EXPECT_EQ(out.waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30})) << status;
    EXPECT_EQ(out.signals, std::vector<Signal>(8, refused(status))) << status;
    EXPECT_TRUE(out.frames.empty());
  }
}

TEST_F(StreamLoop, AnUnreachableCoordinatorIsSignalledAndRetried) {
  Harness h;
  h.base = "http://127.0.0.1:9";  // nothing listens on the discard port
  h.waits = 3;
  auto out = h.run();
  EXPECT_EQ(out.waits, (std::vector<long>{1, 2, 4}));
  EXPECT_EQ(out.signals, std::vector<Signal>(3, unreachable()));
}

TEST_F(StreamLoop, WithoutASessionItOnlyWaits) {
  Harness h;
  h.token = std::nullopt;
  h.waits = 3;
  auto out = h.run();
  EXPECT_EQ(out.waits, (std::vector<long>{1, 2, 4}));
  EXPECT_TRUE(out.signals.empty());
  EXPECT_EQ(c().count("/stream"), 0u);
}

TEST_F(StreamLoop, AServerThatClosesAtOnceIsNotAskedEverySecond) {
  stream(event_stream_body(""));
  Harness h;
  h.waits = 5;
  auto out = h.run();
  EXPECT_EQ(out.waits, (std::vector<long>{1, 2, 4, 8, 16}));
  // Every accepted connection but the first announces itself, silently otherwise.
  EXPECT_EQ(out.frames, std::vector<J>(4, kReconnected));
  EXPECT_TRUE(out.signals.empty());
  EXPECT_EQ(c().count("/stream"), 5u);
}

TEST_F(StreamLoop, AFrameOrThirtySecondsOpenResetTheBackOff) {
  stream(event_stream_body("data: 1\n\n"));
  Harness h;
  h.waits = 3;
  auto out = h.run();
  EXPECT_EQ(out.waits, (std::vector<long>{1, 1, 1}));
  EXPECT_EQ(out.frames, (std::vector<J>{J(1), kReconnected, J(1), kReconnected, J(1)}));

  struct Case {
    std::chrono::seconds open;
    std::vector<long> waits;
  } cases[] = {{29s, {1, 2, 4}}, {30s, {1, 1, 1}}, {31s, {1, 1, 1}}};
  for (const auto& k : cases) {
    c().reset();
    stream(event_stream_body(": nothing but a comment\n\n"));
    Harness quiet;
    quiet.waits = 3;
    quiet.step = k.open;  // the clock is read when the answer arrives and when it ends
    EXPECT_EQ(quiet.run().waits, k.waits) << k.open.count();
  }
}

TEST_F(StreamLoop, FailuresThenAWorkingConnection) {
  stream(event_stream_body("data: {\"n\":1}\n\n"));
  stream({{"status", 502}, {"body", "<html>bad gateway</html>"}, {"times", 3}});
  Harness h;
  h.waits = 5;
  auto out = h.run();
  EXPECT_EQ(out.waits, (std::vector<long>{1, 2, 4, 1, 1}));
  // The loop's first accepted connection is not a reconnection.
  EXPECT_EQ(out.frames, (std::vector<J>{J{{"n", 1}}, kReconnected, J{{"n", 1}}}));
  EXPECT_EQ(out.signals, std::vector<Signal>(3, refused(502)));
}

// What ends each transfer is its own text: the stall time-out's, or the
// loop's refusal of more bytes at the cap. Against a peer that never stops
// nothing else could end it, and a loop that hangs is ended by the run's
// time-out.
TEST_F(StreamLoop, HostilePeersEndInASignalAndAReconnection) {
  const std::string stalled = "no data for 500 ms";
  const std::string refused_past_the_cap = "stopped by the receiver";
  struct Case {
    const char* name;
    J rule;
    std::vector<J> frames;
    std::vector<Signal> signals;
    std::string ended;
  } cases[] = {
      {"accepts and stays silent", {{"stall", "head"}}, {}, {unreachable()}, stalled},
      {"sends the head, then nothing",
       {{"stall", "after-head"}},
       {},
       {dropped("chunk_error")},
       stalled},
      {"trickles a frame",
       {{"trickle", {{"data", "data: 7\n\n"}, {"interval_ms", 30}}}},
       {J(7)},
       {},
       ""},
      {"an endless line past the cap",
       {{"endless", "x"}},
       {},
       {dropped("frame_too_large")},
       refused_past_the_cap},
      {"an endless frame past the cap",
       {{"endless", "data: 1\n"}},
       {},
       {dropped("frame_too_large")},
       refused_past_the_cap},
      {"cuts the body mid-frame",
       {{"cut", true}, {"body", "data: {\"long\":\"frame\"}\n\n"}},
       {},
       {dropped("chunk_error")},
       "Transferred a partial file: transfer closed with outstanding read data remaining"},
  };
  for (const auto& k : cases) {
    c().reset();
    stream(k.rule);
    Harness h;
    h.stall = 500ms;
    h.cap = 64 * 1024;
    auto out = h.run();
    EXPECT_EQ(out.frames, k.frames) << k.name;
    EXPECT_EQ(out.signals, k.signals) << k.name;
    EXPECT_EQ(out.waits, std::vector<long>{1}) << k.name;
    EXPECT_EQ(out.ended, std::vector<std::string>{k.ended}) << k.name;
  }
}

// 200,000 presence frames for ten agents as fast as the connection takes
// them, with a chat message after every thousandth: every message reaches the
// page once and in order, each agent's last presence is the one it ends
// with, and the page gets a number of events set by the time the stream took
// (at most ten presences and the messages of each hand-over, one hand-over
// per frame interval), not by the number of frames.
TEST_F(StreamLoop, AFloodOfPresenceFramesIsPacedToThePage) {
  constexpr int kFrames = 200000;
  constexpr int kAgents = 10;
  std::string body;
  std::map<std::string, J> last;
  std::vector<J> messages;
  for (int i = 0; i < kFrames; ++i) {
    const std::string agent = "a" + std::to_string(i % kAgents);
    J presence = {
        {"type", "agent.presence"}, {"agent", agent}, {"online", i % 3 == 0}, {"last_seen", i}};
    body += "data: " + presence.dump() + "\n\n";
    last[agent] = presence;
    if (i % 1000 == 999) {
      J message = {{"type", "chat.message"}, {"agent", agent}, {"body", std::to_string(i)}};
      body += "data: " + message.dump() + "\n\n";
      messages.push_back(message);
    }
  }
  stream(event_stream_body(body));

  // The page's thread, as in the program: hand-overs run there, and what
  // they deliver reaches the page in the order it was posted.
  runtime::TimerQueue page_thread;
  const auto now = [] { return std::chrono::steady_clock::now(); };
  std::vector<J> page;
  auto pacer = coord_stream::frame_pacer(
      [&](const J& frame) {
        page_thread.schedule(now(), [&page, frame] { page.push_back(frame); });
      },
      [&](std::chrono::milliseconds delay, std::function<void()> fn) {
        page_thread.schedule(now() + delay, std::move(fn));
      });
  Harness h;
  h.emit = [&](const J& frame) { pacer.push(frame); };
  const auto started = now();
  auto out = h.run();
  pacer.flush();
  const auto took = now() - started;
  std::promise<void> drained;
  page_thread.schedule(now(), [&] { drained.set_value(); });
  drained.get_future().wait();

  EXPECT_TRUE(out.signals.empty());
  std::vector<J> seen_messages;
  std::map<std::string, J> seen_last;
  std::size_t presences = 0;
  for (const J& frame : page) {
    if (frame["type"] == "chat.message") seen_messages.push_back(frame);
    if (frame["type"] == "agent.presence") {
      seen_last[frame["agent"].get<std::string>()] = frame;
      ++presences;
    }
  }
  EXPECT_EQ(seen_messages, messages);
  EXPECT_EQ(seen_last, last);
  const auto hand_overs = pacer.hand_overs();
  // One per interval, the few taken back to back before the pace holds, and
  // the closing flush.
  EXPECT_LE(hand_overs,
            static_cast<std::size_t>(took / runtime::kFrameInterval) + runtime::kPaceBurst + 1);
  EXPECT_LE(presences, hand_overs * kAgents);
  EXPECT_LE(pacer.peak_items(), runtime::kPacedMaxItems);
  EXPECT_LE(pacer.peak_bytes(), runtime::kPacedMaxBytes);
}

}  // namespace
