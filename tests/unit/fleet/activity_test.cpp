// Agent activity reads: the timeline query, the passage rule, the queue
// behind a running turn, and the answers a hostile agent gives.
#include "fleet/activity.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>

#include "agents.hpp"

namespace {

using fleet_test::json;

class Activity : public fleet_test::AgentTest {};

TEST(PlainDecimal, ShortestTextWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1712345678901.0, "1712345678901"},       {0.25, "0.25"},      {1.5, "1.5"}, {0, "0"},
      {1e21, "1000000000000000000000"},         {1e-7, "0.0000001"}, {-3, "-3"},   {0.1, "0.1"},
      {9007199254740993.0, "9007199254740992"},
  };
  for (const auto& c : cases) EXPECT_EQ(fleet::plain_decimal(c.value), c.text) << c.text;
}

TEST(TimelineUrl, PairsInTheirOrderFormEncoded) {
  const std::string base = "http://127.0.0.1:5/ag";
  fleet::TimelineQuery q;
  EXPECT_EQ(*fleet::timeline_url(base, q), base + "/timeline?limit=40&version=1");
  q.limit = 0;
  q.before = 0.25;
  EXPECT_EQ(*fleet::timeline_url(base, q), base + "/timeline?limit=0&version=1&before=0.25");
  q = {};
  q.direction = "older";
  q.cursor = "";
  q.anchor_id = "a b";
  q.version = 4294967295u;
  EXPECT_EQ(*fleet::timeline_url(base, q),
            base + "/timeline?limit=40&version=4294967295&anchor_id=a+b&cursor=&direction=older");
  EXPECT_EQ(fleet::timeline_url("no base", {}).error(), "Invalid Agent URL");
}

TEST(PassageId, KmPrefixAndASmallAlphabet) {
  struct Case {
    std::string id;
    bool valid;
  } cases[] = {
      {"km:", true},
      {"km:" + std::string(161, 'a'), true},
      {"km:" + std::string(162, 'a'), false},
      {"km:Ab0_-:x", true},
      {"kx:abc", false},
      {"KM:abc", false},
      {"km:a.b", false},
      {"km:a/b", false},
      {"km:a b", false},
      {"km", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fleet::valid_passage_id(c.id), c.valid) << c.id;
}

TEST_F(Activity, ABadPassageIsRefusedEvenWithAGoodEpisodeAndNoRequestIsMade) {
  connect();
  for (const char* bad : {"km:../x", "x", "km:."}) {
    auto read = fleet::agent_episode(state_, "/nonexistent", id(), "ep-1", std::string(bad));
    EXPECT_EQ(read.error(), "Invalid source identifier") << bad;
  }
  // Not connected either: the refusal still comes first.
  auto read = fleet::agent_episode(state_, "/nonexistent", "nobody", "ep-1", std::string("km/"));
  EXPECT_EQ(read.error(), "Invalid source identifier");
  EXPECT_TRUE(requests().empty());
}

TEST_F(Activity, AReadWaitsForTheConnectionThatATurnHolds) {
  auto session = connect();
  agent().script({{"method", "GET"}, {"path", "/ag/usage"}, {"body", R"({"tokens":1})"}});
  std::atomic<bool> done{false};
  std::string got;
  std::thread reader;
  {
    auto held = session->connection.lock();
    std::promise<void> reading;
    reader = std::thread([&] {
      reading.set_value();
      got = fleet::agent_usage(state_, id()).value_or("failed");
      done = true;
    });
    reading.get_future().wait();
    // Nothing tells the test that the read is now waiting on the lock, so
    // it gives the read a moment to get there. A slow machine can only make
    // this pass without proof, never fail: the read has nothing to do but
    // take the lock, and the turn's lock is held all along.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done.load());
    EXPECT_TRUE(requests().empty());
  }
  reader.join();
  EXPECT_EQ(got, R"({"tokens":1})");
}

TEST_F(Activity, RefusalsAndHostileAnswers) {
  connect();
  const std::string url = agent().url("/ag/threads");
  // The cap cases run on a session with a patient bound, so that only the
  // cap can end them however slowly a busy machine moves the bytes.
  fleet_test::add_session(state_, "patient", endpoint(), {}, std::nullopt,
                          fleet_test::kPatientTimeout);
  struct Case {
    const char* what;
    json rule;
    std::string error;  // exact, or a prefix ending in ": "
    bool cap = false;
  } cases[] = {
      {"refused",
       {{"status", 404}, {"body", "no threads"}},
       "GET " + url + ": HTTP 404 Not Found: no threads"},
      // The connection client's bound ends these, as the time-out's own text
      // says: the silent peers leave it the only way out, and the trickle
      // would have been a whole answer in 7 s. A call that hangs is ended by
      // the run's time-out.
      {"silent", {{"stall", "head"}}, "GET " + url + ": Timeout was reached: "},
      {"silent after the head",
       {{"stall", "after-head"}},
       "GET " + url + ": Timeout was reached: "},
      {"trickling",
       {{"trickle", {{"data", "{\"a\":1}"}, {"interval_ms", 1000}}}},
       "GET " + url + ": Timeout was reached: "},
      {"endless",
       {{"endless", "x"}},
       "GET " + url + ": response body exceeds 16777216 bytes",
       true},
      {"cut", {{"cut", true}, {"body", std::string(1000, 'x')}}, "GET " + url + ": "},
  };
  for (auto& c : cases) {
    agent().reset();
    c.rule["method"] = "GET";
    c.rule["path"] = "/ag/threads";
    agent().script(c.rule);
    auto read = fleet::agent_threads(state_, c.cap ? "patient" : id());
    ASSERT_FALSE(read.ok()) << c.what;
    if (c.error.ends_with(": "))
      EXPECT_TRUE(read.error().starts_with(c.error)) << c.what << ": " << read.error();
    else
      EXPECT_EQ(read.error(), c.error) << c.what;
  }
  // Garbage in a 2xx answer is not read: it is passed on as it came.
  agent().reset();
  agent().script({{"method", "GET"}, {"path", "/ag/threads"}, {"body", "\x01garbage"}});
  EXPECT_EQ(*fleet::agent_threads(state_, id()), "\x01garbage");
  // Exactly at the cap is still an answer.
  agent().reset();
  agent().script({{"method", "GET"}, {"path", "/ag/usage"}, {"body", std::string(16u << 20, 'y')}});
  auto big = fleet::agent_usage(state_, "patient");
  ASSERT_TRUE(big.ok()) << big.error();
  EXPECT_EQ(big->size(), 16u << 20);
}

}  // namespace
