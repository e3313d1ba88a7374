// Route choice and session resolution against a fake coordinator and a fake
// Cell, with the real keyring.
#include "coordinator/tenant.hpp"

#include <chrono>
#include <latch>
#include <thread>

#include "coordinator/http.hpp"
#include "coordinator/resolve.hpp"
#include "fixture.hpp"

namespace {

using fixture::J;
using fixture::Peer;

constexpr const char* kGlobal = "cvs1_global";

// Plays both ends of a resolution: base_ is the fake coordinator, and the fake Cell answers under
// /d for the direct route and /p for the private one. A test serves the discovery answer it needs
// and calls resolve(); the outcome is then read from the returned session, the requests the peers
// recorded, coordinator.json and the keyring.
class TenantRoutes : public fixture::KeyringTest {
 protected:
  void SetUp() override {
    fixture::KeyringTest::SetUp();
    if (IsSkipped()) return;
    c().reset();
    cell().reset();
    base_ = c().base();
    // Cell sessions are keyed by coordinator, Cell and generation. The tests use generations 5 and
    // 6, and a leftover under either could be picked up for reuse and change which requests are
    // made.
    for (auto g : {5, 6})
      (void)vault::backend::forget(coordinator::cell_session_key(base_, "cell_eu1", g));
    ASSERT_TRUE(coordinator::save_session(base_, kGlobal).ok());
    ASSERT_TRUE(store::save_coordinator(dir_, {base_, std::nullopt, std::nullopt}).ok());
    // These are the answers for a successful exchange; discovery is left to the tests. A rule
    // scripted later wins over an earlier one for the same request, which is how tests replace
    // these defaults.
    c().script(
        {{"method", "GET"}, {"path", "/me"}, {"body", {{"user_id", 7}, {"customer_id", 42}}}});
    c().script({{"method", "POST"},
                {"path", "/v1/cells/session-assertion"},
                {"body", {{"assertion", "signed"}}}});
    on_cell("POST", "/v1/cell/sessions/exchange", {{"body", {{"session_token", "cvcel_new"}}}});
    on_cell("GET", "/v1/cell/me", {{"body", cell_identity(5)}});
    on_cell("DELETE", "/v1/cell/sessions/current", {{"status", 204}});
  }
  void TearDown() override {
    // GoogleTest calls TearDown after a skipped SetUp too. base_ is still empty then, which keeps
    // this code away from the keyring.
    if (base_.empty()) return;
    (void)vault::backend::forget(coordinator::global_session_key(base_));
    for (auto g : {5, 6})
      (void)vault::backend::forget(coordinator::cell_session_key(base_, "cell_eu1", g));
  }
  static Peer& c() { return Peer::coordinator(); }
  static Peer& cell() { return Peer::cell(); }
  // The same answer on both Cell route paths the tests use.
  static void on_cell(const char* method, const char* path, J answer) {
    for (const char* prefix : {"/d", "/p"}) {
      J rule = answer;
      rule["method"] = method;
      rule["path"] = std::string(prefix) + path;
      cell().script(rule);
    }
  }
  static J cell_identity(int generation) {
    // User 7 and customer 42 agree with the /me answer, and the Cell with fixture::discovery.
    // Passing a generation other than the assignment's is how a test makes verification fail.
    return {
        {"user_id", 7}, {"customer_id", 42}, {"cell_id", "cell_eu1"}, {"generation", generation}};
  }
  void serve_discovery(const J& d) {
    c().script({{"method", "GET"}, {"path", "/v1/cells/discovery"}, {"body", d}});
  }
  J direct_routes() { return J::array({fixture::route("direct", cell().base() + "/d", 1)}); }
  core::Result<coordinator::TenantSession> resolve() {
    return coordinator::resolve_tenant_session(dir_, base_, kGlobal);
  }
  std::optional<std::string> cell_token(int generation = 5) {
    auto loaded =
        vault::backend::load(coordinator::cell_session_key(base_, "cell_eu1", generation));
    if (!loaded.ok() || !*loaded) return std::nullopt;
    return (*loaded)->bearer_token;
  }
  // Makes the cached route old enough to be chosen again.
  void age_cached_route() {
    auto s = store::get_coordinator(dir_);
    ASSERT_TRUE(s && s->cell_route);
    // Zero lies far outside the 60-second reuse window, so the next resolve() asks for discovery
    // again, while the Cell session stays in the keyring.
    s->cell_route->refreshed_at = 0;
    ASSERT_TRUE(store::save_coordinator(dir_, *s).ok());
  }
  std::string base_;
};

TEST_F(TenantRoutes, DirectRouteExchangesVerifiesStoresAndIsReusedFor60Seconds) {
  serve_discovery(fixture::discovery(direct_routes()));
  auto s = resolve();
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->base, cell().base() + "/d");
  EXPECT_EQ(s->bearer, "cvcel_new");
  EXPECT_EQ(s->route.route_kind, "direct");
  EXPECT_FALSE(s->route.using_cached_assignment);
  EXPECT_EQ(cell_token(), "cvcel_new");
  // Identity is read before the assertion is requested, so a customer that does not match the
  // assignment can end the attempt before a Cell session is issued.
  EXPECT_EQ(c().lines(), (std::vector<std::string>{"GET /v1/cells/discovery", "GET /me",
                                                   "POST /v1/cells/session-assertion"}));
  auto at_cell = cell().requests();
  ASSERT_EQ(at_cell.size(), 2u);
  EXPECT_EQ(at_cell[0]["path"], "/d/v1/cell/sessions/exchange");
  EXPECT_EQ(at_cell[0]["body"], R"({"assertion":"signed"})");
  // The assertion in the body is the credential here: no Cell session exists yet, and the global
  // token is not shown to the Cell.
  EXPECT_FALSE(at_cell[0]["headers"].contains("authorization"));
  // Index 2 is the assertion POST from the list above. It has no body and says so with an explicit
  // length of 0.
  EXPECT_EQ(c().requests()[2]["headers"]["content-length"], "0");
  EXPECT_EQ(c().requests()[2]["body"], "");
  EXPECT_EQ(at_cell[1]["headers"]["authorization"], "Bearer cvcel_new");
  for (auto& r : c().requests()) EXPECT_EQ(r["headers"]["x-corvane-client-version"], "9.9.9-test");
  for (auto& r : at_cell) EXPECT_EQ(r["headers"]["x-corvane-client-platform"], "linux");
  auto stored = store::get_coordinator(dir_);
  ASSERT_TRUE(stored && stored->cell_route);
  EXPECT_EQ(stored->cell_route->data_transit, "direct-tls");

  // Resetting drops the scripted rules and the records, so the next lookups have to live off
  // coordinator.json and the keyring, and a stray request would show up.
  c().reset();
  cell().reset();
  auto again = coordinator::coord_session(dir_);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->token, "cvcel_new");
  EXPECT_EQ(*again, *coordinator::coord_session(dir_));
  EXPECT_TRUE(c().requests().empty());
  EXPECT_TRUE(cell().requests().empty());
}

// The document lists relay, private and direct with priorities 0, 5 and 9. Attempts go to direct,
// then to private after the 500, so the order of the list does not decide. A call to the relay
// entry would appear in the Cell's record under /r.
TEST_F(TenantRoutes, RoutesAreTriedInOrderAndTheRelayEntryIsNeverContacted) {
  serve_discovery(
      fixture::discovery(J::array({fixture::route("relay", cell().base() + "/r"),
                                   fixture::route("private", cell().base() + "/p", 5),
                                   fixture::route("direct", cell().base() + "/d", 9)})));
  cell().script({{"method", "POST"}, {"path", "/d/v1/cell/sessions/exchange"}, {"status", 500}});
  auto s = resolve();
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->route.route_kind, "private");
  EXPECT_EQ(s->base, cell().base() + "/p");
  EXPECT_EQ(cell().lines(),
            (std::vector<std::string>{"POST /d/v1/cell/sessions/exchange",
                                      "POST /p/v1/cell/sessions/exchange", "GET /p/v1/cell/me"}));
}

TEST_F(TenantRoutes, EveryFailedCellRouteEndsOnTheRelay) {
  serve_discovery(fixture::discovery(J::array({fixture::route("relay", cell().base() + "/r"),
                                               fixture::route("direct", cell().base() + "/d")})));
  // The assignment is for generation 5, so an identity of 6 is refused, but only after the
  // exchange has already issued cvcel_new.
  on_cell("GET", "/v1/cell/me", {{"body", cell_identity(6)}});
  auto s = resolve();
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->route.route_kind, "corvane_relay");
  // The relay is reached through the coordinator's own proxy path with the global token; the
  // address in the document's relay entry is not used.
  EXPECT_EQ(s->base, base_ + "/v1/cells/proxy");
  EXPECT_EQ(s->bearer, kGlobal);
  // The session issued for a mismatching Cell identity is revoked.
  auto at_cell = cell().requests();
  ASSERT_EQ(at_cell.size(), 3u);
  EXPECT_EQ(at_cell[2]["method"], "DELETE");
  EXPECT_EQ(at_cell[2]["headers"]["authorization"], "Bearer cvcel_new");
  // A session that failed verification is not stored, so a later resolution cannot pick it up for
  // reuse.
  EXPECT_FALSE(cell_token());
}

TEST_F(TenantRoutes, FailedReuseRevokesAndForgetsThenExchangesAfresh) {
  serve_discovery(fixture::discovery(direct_routes()));
  ASSERT_TRUE(resolve().ok());
  age_cached_route();
  cell().reset();
  on_cell("POST", "/v1/cell/sessions/exchange", {{"body", {{"session_token", "cvcel_second"}}}});
  on_cell("GET", "/v1/cell/me", {{"body", cell_identity(5)}});
  cell().script({{"method", "DELETE"}, {"path", "*"}, {"status", 204}});
  // Scripted last, this rule wins for one request and is then used up, letting the identity rule
  // above answer. So cvcel_new gets the 401 and is revoked, and cvcel_second, fresh from the
  // exchange, passes the second GET.
  on_cell("GET", "/v1/cell/me", {{"status", 401}, {"times", 1}});
  auto s = resolve();
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->bearer, "cvcel_second");
  EXPECT_EQ(cell().lines(),
            (std::vector<std::string>{"GET /d/v1/cell/me", "DELETE /d/v1/cell/sessions/current",
                                      "POST /d/v1/cell/sessions/exchange", "GET /d/v1/cell/me"}));
  EXPECT_EQ(cell().requests()[1]["headers"]["authorization"], "Bearer cvcel_new");
  EXPECT_EQ(cell_token(), "cvcel_second");
}

TEST_F(TenantRoutes, NewGenerationRevokesTheOldSessionAndStoresUnderTheNewKey) {
  serve_discovery(fixture::discovery(direct_routes()));
  ASSERT_TRUE(resolve().ok());
  age_cached_route();
  c().reset();
  cell().reset();
  c().script({{"method", "GET"}, {"path", "/me"}, {"body", {{"user_id", 7}, {"customer_id", 42}}}});
  // Resolution is expected to succeed with an empty object here, so the client does not insist on
  // an assertion member in the answer.
  c().script({{"method", "POST"}, {"path", "/v1/cells/session-assertion"}, {"body", J::object()}});
  serve_discovery(fixture::discovery(direct_routes(), 6));
  on_cell("POST", "/v1/cell/sessions/exchange", {{"body", {{"session_token", "cvcel_g6"}}}});
  on_cell("GET", "/v1/cell/me", {{"body", cell_identity(6)}});
  cell().script({{"method", "DELETE"}, {"path", "*"}, {"status", 204}});
  auto s = resolve();
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->bearer, "cvcel_g6");
  // Revocation comes last: cvcel_new is still valid while the session for generation 6 is
  // exchanged and checked.
  EXPECT_EQ(cell().lines(),
            (std::vector<std::string>{"POST /d/v1/cell/sessions/exchange", "GET /d/v1/cell/me",
                                      "DELETE /d/v1/cell/sessions/current"}));
  EXPECT_EQ(cell().requests()[2]["headers"]["authorization"], "Bearer cvcel_new");
  // The generation is part of the key, so storing the new token does not overwrite the old one;
  // the old entry has to be removed separately.
  EXPECT_FALSE(cell_token(5));
  EXPECT_EQ(cell_token(6), "cvcel_g6");
}

// With this profile the coordinator itself is the tenant's base: the direct route in the document
// is passed over, and neither /me nor an assertion is requested.
TEST_F(TenantRoutes, LegacyMonolithNeverAsksForIdentity) {
  serve_discovery(fixture::discovery(direct_routes(), 5, "legacy_monolith"));
  auto s = resolve();
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->base, base_);
  EXPECT_EQ(s->bearer, kGlobal);
  EXPECT_EQ(c().lines(), (std::vector<std::string>{"GET /v1/cells/discovery"}));
  EXPECT_TRUE(cell().requests().empty());
}

TEST_F(TenantRoutes, IdentityFailures) {
  serve_discovery(fixture::discovery(direct_routes()));
  struct Case {
    J rule;
    const char* want;
  } cases[] = {
      {{{"method", "GET"}, {"path", "/me"}, {"status", 401}},
       "session not accepted by the coordinator"},
      {{{"method", "GET"}, {"path", "/me"}, {"status", 502}}, "/me returned 502 Bad Gateway"},
      {{{"method", "GET"}, {"path", "/me"}, {"body", {{"user_id", -1}, {"customer_id", 42}}}},
       "Global identity returned no user ID"},
      {{{"method", "GET"}, {"path", "/me"}, {"body", {{"user_id", 7}, {"customer_id", 43}}}},
       "Global identity does not match the signed Cell assignment"},
  };
  for (const auto& c2 : cases) {
    // Each rule is added over the earlier ones and wins by being the newest. A user_id of -1
    // counts as missing, and customer 43 disagrees with the signed 42.
    c().script(c2.rule);
    auto s = coordinator::refresh_tenant_session(dir_, base_, kGlobal);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c2.want);
  }
}

// Discovery failures crossed with the cached route: what a refresh gives and
// what resolution (which then allows a stale non-direct route) gives.
TEST_F(TenantRoutes, DiscoveryFailureMatrix) {
  // The values index the columns of both tables below, so the enum and the tables have to change
  // together.
  enum Cache { None, RelayFresh, RelayExpired, DirectFresh, DirectExpired };
  auto cache = [&](Cache which) {
    store::CoordinatorSettings s{base_, std::nullopt, std::nullopt};
    if (which != None) {
      const bool direct = which == DirectFresh || which == DirectExpired;
      const bool expired = which == RelayExpired || which == DirectExpired;
      // An expired document ended ten seconds ago; 0 takes the default of one hour ahead. The
      // refresh time of 0 set below makes either too old to be reused unasked, so the scripted
      // failure is reached.
      auto d = fixture::discovery(direct_routes(), 5, "managed", expired ? fixture::now() - 10 : 0);
      s.cell_route = store::CachedCellRoute{fixture::read(d),
                                            direct ? "direct" : "corvane_relay",
                                            "https://cached.example",
                                            "customer-cell",
                                            "t",
                                            direct,
                                            0};
      // The Cell session is saved for relay routes too, which lets the bearer check below prove
      // that a relay goes with the global token even when a Cell token is at hand.
      ASSERT_TRUE(coordinator::save_cell_local_session(base_, s.cell_route->discovery.assignment,
                                                       "cvcel_cached")
                      .ok());
    }
    ASSERT_TRUE(store::save_coordinator(dir_, s).ok());
  };
  auto bad_signature = fixture::discovery(direct_routes());
  // Changed after signing, so the document still parses but its signature no longer matches.
  bad_signature["assignment"]["cell_id"] = "cell_other";
  struct Failure {
    const char* name;
    J rule;
    const char* error;
  } failures[] = {
      {"stalled",
       {{"method", "GET"}, {"path", "/v1/cells/discovery"}, {"stall", "head"}},
       "reach Cell directory: "},
      {"refused",
       {{"method", "GET"}, {"path", "/v1/cells/discovery"}, {"status", 503}},
       "Cell discovery returned 503 Service Unavailable"},
      {"unreadable",
       {{"method", "GET"}, {"path", "/v1/cells/discovery"}, {"body", "nope"}},
       "parse Cell discovery: "},
      {"unverified",
       {{"method", "GET"}, {"path", "/v1/cells/discovery"}, {"body", bad_signature}},
       "verify Cell discovery: "},
  };
  // Per failure and cache: does refresh serve the cache; does resolve.
  const bool refresh_serves[4][5] = {
      {false, true, false, true, false},
      {false, true, true, true, false},
      {false, false, false, false, false},
      {false, false, false, false, false},
  };
  // One row is enough, since resolution depends on the cache and not on the kind of failure: a
  // relay route serves even when expired, a direct one just while it is valid. Refresh alone is
  // stricter: an expired relay serves after a 503 but not after a stall, and an unreadable or
  // unverified document rules the cache out.
  const bool resolve_serves[5] = {false, true, true, true, false};
  for (int f = 0; f < 4; ++f) {
    for (int k = None; k <= DirectExpired; ++k) {
      SCOPED_TRACE(std::string(failures[f].name) + " cache " + std::to_string(k));
      c().reset();
      c().script(failures[f].rule);
      cache(static_cast<Cache>(k));
      auto refreshed = coordinator::refresh_tenant_session(dir_, base_, kGlobal);
      EXPECT_EQ(refreshed.ok(), refresh_serves[f][k]);
      if (!refreshed.ok()) {
        EXPECT_TRUE(refreshed.error().starts_with(failures[f].error)) << refreshed.error();
      }
      auto resolved = resolve();
      EXPECT_EQ(resolved.ok(), resolve_serves[k]);
      if (resolved.ok()) {
        EXPECT_EQ(resolved->base, "https://cached.example");
        EXPECT_TRUE(resolved->route.using_cached_assignment);
        // A direct route needs the Cell's own token, which comes from the keyring; the relay
        // columns expect the global one.
        EXPECT_EQ(resolved->bearer, k == DirectFresh ? "cvcel_cached" : kGlobal);
      }
      EXPECT_TRUE(cell().requests().empty());
    }
  }
}

TEST_F(TenantRoutes, ARouteCachedForAnotherCoordinatorIsNeverUsed) {
  auto d = fixture::discovery(direct_routes());
  // The route is unexpired and was refreshed this very second, so the foreign base is what bars
  // it.
  store::CoordinatorSettings s{"https://other.example", std::nullopt,
                               store::CachedCellRoute{fixture::read(d), "corvane_relay",
                                                      "https://prod.example/v1/cells/proxy",
                                                      "customer-cell", "t", false, fixture::now()}};
  ASSERT_TRUE(store::save_coordinator(dir_, s).ok());
  c().script({{"method", "GET"}, {"path", "/v1/cells/discovery"}, {"status", 503}});
  auto r = resolve();
  ASSERT_FALSE(r.ok());
  // With no usable cache to fall back on, the discovery error itself reaches the caller.
  EXPECT_EQ(r.error(), "Cell discovery returned 503 Service Unavailable");
  EXPECT_FALSE(coordinator::cached_session_for_base(base_, kGlobal, dir_));
}

// Under an environment the refresh runs for the environment's base while
// coordinator.json still names production: the route chosen must not land
// there, or production's token would take it on the next plain start.
TEST_F(TenantRoutes, ARouteChosenForAnotherBaseIsNotWrittenUnderTheStoredOne) {
  const std::string production = "https://coordinator.corvane.ai";
  store::CachedCellRoute production_route{fixture::read(fixture::discovery(direct_routes())),
                                          "corvane_relay",
                                          production + "/v1/cells/proxy",
                                          "customer-cell",
                                          "corvane-compatibility-relay",
                                          false,
                                          fixture::now()};
  struct Case {
    const char* name;
    std::optional<store::CoordinatorSettings> stored;
  } cases[] = {
      {"no coordinator.json", std::nullopt},
      {"production without a route",
       store::CoordinatorSettings{production, "ada@example.com", std::nullopt}},
      {"production with its own route",
       store::CoordinatorSettings{production, "ada@example.com", production_route}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();  // fresh peers and Cell sessions for each case
    // SetUp has just stored a file that names base_, and the route would rightly be written there.
    // Removing it lets each row begin from its own file, or from none.
    std::filesystem::remove(dir_ / "coordinator.json");
    if (k.stored) {
      ASSERT_TRUE(store::save_coordinator(dir_, *k.stored).ok());
    }
    // With a relay entry alone the choice ends on the proxy path without a Cell session, which
    // leaves coordinator.json as the store to watch.
    serve_discovery(fixture::discovery(J::array({fixture::route("relay", cell().base() + "/r")})));

    auto s = coordinator::refresh_tenant_session(dir_, base_, kGlobal);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->base, base_ + "/v1/cells/proxy");

    auto after = store::get_coordinator(dir_);
    // In the first row there is no file, and the refresh must not create one.
    EXPECT_EQ(after.has_value(), k.stored.has_value());
    if (k.stored && after) {
      EXPECT_EQ(*after, *k.stored);
    }
    // What production finds on its next start without the environment.
    auto next = coordinator::cached_session_for_base(production, "cvs1_production", dir_);
    // Just the third row holds a route of production's own; it has to keep serving production
    // after the refresh for base_.
    if (k.stored && k.stored->cell_route) {
      ASSERT_TRUE(next);
      EXPECT_EQ(next->base, production + "/v1/cells/proxy");
    } else {
      EXPECT_FALSE(next) << next->base;
    }
  }
}

TEST_F(TenantRoutes, ConcurrentResolutionsShareOneRefresh) {
  // The delay of 300 ms holds the first refresh open while the other threads arrive. They end on
  // the same route without a refresh of their own, so discovery and /me are asked for once.
  c().script(
      {{"method", "GET"},
       {"path", "/v1/cells/discovery"},
       {"delay_ms", 300},
       {"body", fixture::discovery(J::array({fixture::route("relay", "https://relay.example")}))}});
  std::vector<std::thread> threads;
  // Sized before the threads start: each thread writes its own element, so no lock is needed and
  // the storage does not move.
  std::vector<std::string> bases(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      auto s = resolve();
      bases[i] = s.ok() ? s->base : s.error();
    });
  for (auto& t : threads) t.join();
  for (const auto& b : bases) EXPECT_EQ(b, base_ + "/v1/cells/proxy");
  EXPECT_EQ(c().lines(), (std::vector<std::string>{"GET /v1/cells/discovery", "GET /me"}));
}

// A coordinator that takes the route request and never answers: the
// resolutions queued behind the one asking share its one bounded wait and
// its outcome, instead of each asking again with a whole time-out of its own
// (four commands took four time-outs one after another).
TEST_F(TenantRoutes, ASilentCoordinatorCostsQueuedResolutionsOneBoundedWait) {
  // Time-outs are shared by the process, so the destructor puts them back even when an ASSERT
  // leaves the test early. The initializer of before runs ahead of the constructor body, and so
  // keeps the values from before the change.
  struct ShortRoute {
    coordinator::Timeouts before = coordinator::timeouts();
    ShortRoute() {
      // The route's bound ends the choice well before the request's own.
      auto t = before;
      t.request = std::chrono::milliseconds(5000);
      t.route = std::chrono::milliseconds(2000);
      coordinator::set_timeouts(t);
    }
    ~ShortRoute() { coordinator::set_timeouts(before); }
  } short_route;
  const std::string overdue = "no tenant route within 2000 ms";
  struct Case {
    const char* name;
    bool cached;
  } cases[] = {{"nothing cached", false}, {"a cached relay route", true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    c().reset();
    c().script({{"method", "GET"}, {"path", "/v1/cells/discovery"}, {"stall", "head"}});
    // The cached row again uses a refresh time of 0; a recent one would be served at once and the
    // silent coordinator would not be asked.
    store::CoordinatorSettings s{base_, std::nullopt, std::nullopt};
    if (k.cached)
      s.cell_route = store::CachedCellRoute{fixture::read(fixture::discovery(direct_routes())),
                                            "corvane_relay",
                                            "https://cached.example",
                                            "customer-cell",
                                            "t",
                                            false,
                                            0};
    ASSERT_TRUE(store::save_coordinator(dir_, s).ok());
    std::vector<std::thread> threads;
    std::vector<std::string> got(4);
    // The latch holds the threads until the fourth has arrived, so the resolutions start together
    // and queue behind one refresh.
    std::latch together(4);
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&, i] {
        together.arrive_and_wait();
        auto r = resolve();
        got[i] = r.ok() ? r->base : r.error();
      });
    for (auto& t : threads) t.join();
    for (const auto& g : got) {
      if (k.cached)
        EXPECT_EQ(g, "https://cached.example");
      else
        EXPECT_NE(g.find(overdue), std::string::npos) << g;
    }
    // The peer was reset for this row, so one line means one discovery for four resolutions. A
    // queued thread that asked again would add a second.
    EXPECT_EQ(c().lines(), std::vector<std::string>{"GET /v1/cells/discovery"});
  }
}

TEST_F(TenantRoutes, NoGlobalSessionIsNotSignedInAndSendsNothing) {
  (void)vault::backend::forget(coordinator::global_session_key(base_));
  // The missing token is noticed before discovery, so the error does not depend on the coordinator
  // being reachable.
  EXPECT_EQ(coordinator::coord_session(dir_).error(), "not signed in");
  EXPECT_EQ(coordinator::global_coord_session(dir_).error(), "not signed in");
  EXPECT_TRUE(c().requests().empty());
}

TEST_F(TenantRoutes, GlobalSessionIsTheCoordinatorEvenWithACachedRoute) {
  serve_discovery(fixture::discovery(direct_routes()));
  ASSERT_TRUE(resolve().ok());
  // coordinator.json now holds a direct route and the keyring a Cell token; this lookup passes
  // over both.
  auto g = coordinator::global_coord_session(dir_);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(*g, (coordinator::BaseAndToken{base_, kGlobal}));
}

}  // namespace

namespace {

// Inherits SetUp, TearDown and the helpers as they are; what it adds is a test suite name of its
// own.
class ReuseWindow : public TenantRoutes {};

TEST_F(ReuseWindow, ACachedRouteIsChosenAgainOnlyAfterSixtySeconds) {
  auto cached_at = [&](std::uint64_t refreshed_at) {
    store::CoordinatorSettings s{
        base_, std::nullopt,
        store::CachedCellRoute{fixture::read(fixture::discovery(direct_routes())), "corvane_relay",
                               "https://cached.example", "customer-cell", "t", false,
                               refreshed_at}};
    ASSERT_TRUE(store::save_coordinator(dir_, s).ok());
  };
  // Clears the rules from SetUp and leaves a discovery that is refused with 503. A row that asks
  // again is then visible in the record, yet still ends on the cached route.
  c().reset();
  c().script({{"method", "GET"}, {"path", "/v1/cells/discovery"}, {"status", 503}});
  // Age is now minus the refresh time: 30 seconds is reused, 61 is not. A time 3600 seconds ahead
  // counts as fresh; with unsigned values a plain subtraction would wrap to a huge age and ask
  // again.
  struct Case {
    std::int64_t offset;  // refreshedAt relative to now
    bool fetches;
  } cases[] = {{-30, false}, {0, false}, {3600, false}, {-61, true}, {-100000, true}};
  for (const auto& k : cases) {
    // The offset is converted to unsigned for the addition, and the wrap-around gives the wanted
    // earlier second: adding -61 yields now - 61.
    cached_at(fixture::now() + k.offset);
    // Records pile up over the rows, so the requests of one row are the difference between two
    // counts.
    const auto before = c().requests().size();
    auto s = coordinator::refresh_tenant_session(dir_, base_, kGlobal);
    ASSERT_TRUE(s.ok()) << s.error();  // a refused discovery falls back to the cache
    EXPECT_EQ(s->base, "https://cached.example");
    EXPECT_EQ(c().requests().size() - before, k.fetches ? 1u : 0u) << k.offset;
  }
}

}  // namespace
