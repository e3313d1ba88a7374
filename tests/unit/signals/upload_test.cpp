/*
 * Checks the way a signal batch takes to the server, from the wait between attempts down to the
 * HTTP exchange. The first tests drive the timing rules alone with fixed inputs; FakeLoop then
 * runs flush_loop on scripted outcomes, without network or real sleeping. The FlushOnce fixture
 * sends requests to a Node peer process shared by its tests and compares the outcome with what
 * remains in the process-wide aggregator. Because both outlive a single test, SetUp must reset
 * them before each one. The last test picks the upload destination from stubbed sources.
 */
#include "signals/upload.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "peer_process.hpp"
#include "signals/aggregator.hpp"
#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using signals::Duration;
using signals::FlushOutcome;
using Kind = signals::FlushOutcome::Kind;

TEST(RetryAfter, HeaderValues) {
  struct Case {
    std::optional<std::string> value;
    long seconds;
  } cases[] = {
      {"120", 120},
      {"0", 1},
      {"86400", 3600},
      {"3600", 3600},
      {"+30", 30},
      {" 45 ", 45},
      {"\t7\t", 7},
      {"-5", 60},
      {"30s", 60},
      {"+", 60},
      {"", 60},
      {"   ", 60},
      {"1 2", 60},
      {"1.5", 60},
      {"Wed, 21 Oct 2026 07:28:00 GMT", 60},
      {"18446744073709551615", 3600},
      {"18446744073709551616", 60},
      {"5\x01", 60},
      {"5\xc3\xa9", 60},
      {std::nullopt, 60},
  };
  for (const auto& c : cases) {
    net::ResponseHeaders h;
    h.items.push_back({"Content-Type", "application/json"});
    if (c.value) h.items.push_back({"Retry-After", *c.value});
    EXPECT_EQ(signals::retry_after(h).count(), c.seconds) << c.value.value_or("<none>");
  }
}

TEST(Jittered, AddsWholeSecondsUpToFifteen) {
  std::set<long> seen;
  for (int i = 0; i < 2000; ++i) {
    // The 250 ms must survive unchanged: if the base were rounded to whole seconds, the difference
    // below would no longer be a multiple of 1 s.
    Duration d = signals::jittered(60s + 250ms);
    Duration extra = d - (60s + 250ms);
    ASSERT_GE(extra, 0s);
    ASSERT_LE(extra, 15s);
    ASSERT_EQ(extra % 1s, 0s);
    seen.insert(long(std::chrono::duration_cast<std::chrono::seconds>(extra).count()));
  }
  EXPECT_GT(seen.size(), 1u);  // not a constant
}

Duration no_jitter(Duration d) {
  return d;
}
Duration full_jitter(Duration d) {
  return d + 15s;
}

// The wait is 60 s, doubled per consecutive failure, then jittered, then capped at 1800 s. The
// second row shows that order: its sixth failure starts from 1920 s and must give 1800, not 1815,
// so jitter cannot push a wait past the cap.
TEST(Schedule, BackOffDoublesAndCaps) {
  FlushOutcome failed{Kind::Failed};
  struct Case {
    signals::Schedule::Jitter jitter;
    std::vector<long> delays;
  } cases[] = {
      {no_jitter, {60, 120, 240, 480, 960, 1800, 1800, 1800}},
      {full_jitter, {75, 135, 255, 495, 975, 1800, 1800}},
  };
  for (const auto& c : cases) {
    signals::Schedule s(c.jitter);
    for (std::size_t i = 0; i < c.delays.size(); ++i)
      EXPECT_EQ(s.after(failed), Duration(std::chrono::seconds(c.delays[i]))) << i;
  }
}

// One Schedule runs through the whole sequence, so the later expectations depend on the lines
// before them. An empty batch keeps the failure count, as a 429 does: after two failures the next
// one is the third and waits 60 * 4 = 240 s. An accepted batch sets the count back, and a failure
// then waits 60 s again.
TEST(Schedule, OutcomesAndFailureCount) {
  signals::Schedule s(no_jitter);
  EXPECT_EQ(s.after({Kind::Empty}), Duration(60s));
  EXPECT_EQ(s.after({Kind::NoDestination}), Duration(60s));
  s.after({Kind::Failed});
  s.after({Kind::Failed});
  EXPECT_EQ(s.after({Kind::RetryAfter, false, 30s}), Duration(30s));
  EXPECT_EQ(s.failures(), 2u);  // 429 keeps the count
  EXPECT_EQ(s.after({Kind::Empty}), Duration(60s));
  EXPECT_EQ(s.after({Kind::Failed}), Duration(240s));
  EXPECT_EQ(s.after({Kind::Accepted, true}), Duration(2s));
  EXPECT_EQ(s.failures(), 0u);
  EXPECT_EQ(s.after({Kind::Failed}), Duration(60s));
  EXPECT_EQ(s.after({Kind::Accepted, false}), Duration(60s));
}

// The loop on a fake monotonic clock: sleeping moves the clock.
struct FakeLoop {
  // Starts at the clock's epoch, so time_since_epoch reads directly as the time since the start.
  std::chrono::steady_clock::time_point t{};
  std::vector<FlushOutcome> script;
  std::vector<long> flushed_at;  // seconds since start
  int ticks = 0, persists = 0;
  Duration jitter_extra{0};

  signals::LoopDeps deps() {
    signals::LoopDeps d;
    d.now = [this] { return t; };
    // Returning true ends the loop once the scripted outcomes are used up. This check also keeps
    // flush from indexing past the end of script, as long as the loop sleeps between attempts.
    d.sleep = [this](Duration s) {
      if (flushed_at.size() >= script.size()) return true;
      t += s;
      return false;
    };
    d.jitter = [this](Duration s) { return s + jitter_extra; };
    d.flush = [this] {
      flushed_at.push_back(
          long(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count()));
      return script[flushed_at.size() - 1];
    };
    d.take_panic = [this] { ++ticks; };
    d.persist = [this] { ++persists; };
    return d;
  }
};

TEST(FlushLoop, AttemptsHappenAtTheFirstTickWhenDue) {
  FakeLoop loop;
  // Tells jittered waits from fixed ones: if the 2 s pause after the first attempt were jittered
  // too, the second would come at 90 s (75 + 14, next tick) instead of 80.
  loop.jitter_extra = 12s;
  loop.script = {{Kind::Accepted, true},
                 {Kind::Failed},
                 {Kind::RetryAfter, false, 7s},
                 {Kind::Accepted, false},
                 {Kind::Empty}};
  signals::flush_loop(loop.deps());
  // First due at 72 s -> tick 75; more waiting -> next tick 80; failure 60+12 -> 152 -> 155;
  // Retry-After 7 -> 162 -> 165; accepted and empty -> 72 -> 237 -> 240.
  EXPECT_EQ(loop.flushed_at, (std::vector<long>{75, 80, 155, 165, 240}));
  // The sleep that stops the loop after the attempt at 240 s adds no tick, hence 48 ticks and 53
  // persists.
  EXPECT_EQ(loop.ticks, 240 / 5);
  EXPECT_EQ(loop.persists, loop.ticks + 5);  // every tick and after every attempt
}

class FlushOnce : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signals_test::ensure_context();
    auto p = testing_support::PeerProcess::start_node(std::string(QUILLON_SOURCE_DIR) +
                                                      "/tests/peers/fake-coordinator.mjs");
    // A failed ASSERT leaves only this function, so peer_ stays null after a failed start and
    // SetUp has to check it again.
    ASSERT_TRUE(p.ok()) << p.error();
    peer_ = new testing_support::PeerProcess(std::move(*p));
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(peer_, nullptr);
    signals_test::reset_aggregator();
    ASSERT_TRUE(http_.send(net::Request::post(peer_->base_url() + "/__reset")).ok());
  }
  void script(const json& rule) {
    ASSERT_TRUE(
        http_.send(net::Request::post(peer_->base_url() + "/__script").json(rule.dump())).ok());
  }
  json requests() {
    auto r = http_.send(net::Request::get(peer_->base_url() + "/__requests"));
    // A failed request also reads as an empty array, so tests that index the result assert its
    // size first.
    return r.ok() ? json::parse(r->body) : json::array();
  }
  // The suffix lets a test add trailing slashes to the base; with "///" the request must still
  // arrive at /v1/signals.
  FlushOutcome flush(std::string base_suffix = "") {
    std::string base = peer_->base_url() + base_suffix;
    return signals::flush_once([base] { return signals::Destination{base, "tok-1"}; }, http_);
  }
  static void report(const std::string& code) {
    signals::report_detailed(code, signals::Severity::error, std::nullopt,
                             {{"src/net/http_client.cpp", 12, "send"}}, json{{"http_status", 502}});
  }
  static std::size_t groups() { return signals::state::lock()->groups().size(); }

  static testing_support::PeerProcess* peer_;
  net::HttpClient http_;
};

testing_support::PeerProcess* FlushOnce::peer_ = nullptr;

TEST_F(FlushOnce, SendsTheBatchWithSortedKeys) {
  report("client.stream.dropped");
  auto outcome = flush("///");
  EXPECT_EQ(outcome, (FlushOutcome{Kind::Accepted, false}));
  EXPECT_EQ(groups(), 0u);
  auto got = requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["method"], "POST");
  EXPECT_EQ(got[0]["path"], "/v1/signals");
  EXPECT_EQ(got[0]["headers"]["authorization"], "Bearer tok-1");
  EXPECT_EQ(got[0]["headers"]["content-type"], "application/json");
  std::string body = got[0]["body"];
  // The expected prefix stops just before the value of first_ts, which depends on when the test
  // runs.
  EXPECT_TRUE(body.starts_with(
      R"({"signals":[{"attrs":{"http_status":502},"code":"client.stream.dropped","component":"client_desktop","count":1,"first_ts":)"))
      << body;
  EXPECT_NE(
      body.find(R"("frames":[{"file":"src/net/http_client.cpp","function":"send","line":12}])"),
      std::string::npos);
  EXPECT_NE(body.find(R"("platform":"linux-x86_64","severity":"error","version":"1.2.3"})"),
            std::string::npos);
}

// 400, 413 and 422 count as accepted: the group is removed, so a batch the server refuses is not
// offered again. 401, 500, 302 and 429 keep it for a later attempt. Each reply carries
// Retry-After, but only the 429 row expects its 30 s in the outcome.
TEST_F(FlushOnce, StatusDecidesWhatIsAcknowledged) {
  struct Case {
    int status;
    FlushOutcome outcome;
    std::size_t left;
  } cases[] = {
      {200, {Kind::Accepted, false}, 0},
      {204, {Kind::Accepted, false}, 0},
      {400, {Kind::Accepted, false}, 0},
      {413, {Kind::Accepted, false}, 0},
      {422, {Kind::Accepted, false}, 0},
      {401, {Kind::Failed}, 1},
      {500, {Kind::Failed}, 1},
      {302, {Kind::Failed}, 1},
      {429, {Kind::RetryAfter, false, 30s}, 1},
  };
  for (const auto& c : cases) {
    // Rows that end in Failed or RetryAfter leave their signal behind, and it would mix with that
    // of the next row.
    signals_test::reset_aggregator();
    script({{"method", "POST"},
            {"path", "/v1/signals"},
            {"status", c.status},
            {"headers", {{"Retry-After", "+30"}}},
            {"times", 1}});
    report("client.a");
    EXPECT_EQ(flush(), c.outcome) << c.status;
    EXPECT_EQ(groups(), c.left) << c.status;
  }
}

// Sixty distinct codes make sixty groups, and a batch holds 50. The first flush therefore leaves
// 10 and says that more is waiting; the second takes the rest.
TEST_F(FlushOnce, MoreWaitingAfterAFullBatch) {
  for (int i = 0; i < 60; ++i) report("client.g" + std::to_string(i));
  EXPECT_EQ(flush(), (FlushOutcome{Kind::Accepted, true}));
  EXPECT_EQ(groups(), 10u);
  EXPECT_EQ(flush(), (FlushOutcome{Kind::Accepted, false}));
  auto got = requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(json::parse(got[0]["body"].get<std::string>())["signals"].size(), 50u);
}

// The empty case has a valid destination and the other case a queued group, so each reason for not
// sending is tested alone.
TEST_F(FlushOnce, NothingSentWithoutBatchOrDestination) {
  EXPECT_EQ(flush(), FlushOutcome{Kind::Empty});
  report("client.a");
  EXPECT_EQ(signals::flush_once([] { return std::optional<signals::Destination>(); }, http_),
            FlushOutcome{Kind::NoDestination});
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(groups(), 1u);
}

TEST_F(FlushOnce, TransportErrorFails) {
  report("client.a");
  auto outcome = signals::flush_once(
      [] {
        return signals::Destination{"http://127.0.0.1:1", "t"};
      },
      http_);
  EXPECT_EQ(outcome, FlushOutcome{Kind::Failed});
  EXPECT_EQ(groups(), 1u);
}

// Without a coordinator base or a session there is no destination, even if the tenant session
// would succeed. Otherwise the tenant's destination wins; when it fails, the coordinator base is
// used with the global session token, provided the cached kind is legacy_monolith.
TEST(Destination, TenantThenLegacyMonolithFallback) {
  struct Case {
    bool base_ok, session, tenant_ok;
    std::optional<std::string> kind;
    std::optional<std::string> expect_base;
  } cases[] = {
      {false, true, true, "legacy_monolith", std::nullopt},
      {true, false, true, "legacy_monolith", std::nullopt},
      {true, true, true, std::nullopt, "https://cell.example"},
      {true, true, false, "legacy_monolith", "https://coord.example"},
      {true, true, false, "direct", std::nullopt},
      {true, true, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    signals::DestinationSources src;
    src.coordinator_base = [&]() -> core::Result<std::string> {
      if (!c.base_ok) return core::Err("config dir: no home directory");
      return std::string("https://coord.example");
    };
    src.load_session = [&](const std::string& base) -> std::optional<std::string> {
      EXPECT_EQ(base, "https://coord.example");
      if (!c.session) return std::nullopt;
      return std::string("cvs1_global");
    };
    src.tenant_session = [&]() -> core::Result<signals::Destination> {
      if (!c.tenant_ok) return core::Err("not signed in");
      return signals::Destination{"https://cell.example", "cvcel_local"};
    };
    src.cached_route_kind = [&] { return c.kind; };
    auto d = signals::destination(src);
    ASSERT_EQ(d.has_value(), c.expect_base.has_value()) << c.kind.value_or("-");
    if (d) {
      EXPECT_EQ(d->base, *c.expect_base);
      EXPECT_EQ(d->token, c.tenant_ok ? "cvcel_local" : "cvs1_global");
    }
  }
}

}  // namespace
