// Session entries live in the real keyring: run inside a private D-Bus session
// with gnome-keyring (scripts/run-tests.sh).
#include "coordinator/sessions.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "../../support/temp_dir.hpp"
#include "vault/vault.hpp"

namespace {

using coordinator::TenantSession;

// An expiry far ahead of the clock, so a route given it counts as fresh; the tests use 1 for a
// route long expired.
constexpr std::uint64_t kFuture = 4102444800;  // 2100-01-01

// The selected kind, the transit and the flag follow `direct` together, so a case can't mix them.
// The cell id and generation stay fixed because TearDown rebuilds the same keyring key from them.
store::CachedCellRoute route(bool direct, std::uint64_t expires_at) {
  store::CachedCellRoute r;
  auto& a = r.discovery.assignment;
  a.type = "cell_assignment";
  a.schema_version = 1;
  a.cell_id = "cell_a1";
  a.generation = 10;
  a.route_revision = 3;
  a.deployment_profile = cell_contract::CellDeploymentProfile::Enterprise;
  a.issued_at = 1;
  a.expires_at = expires_at;
  a.routes.push_back({cell_contract::RouteKind::Direct, "https://cell.example", 0});
  r.discovery.signing_keys["k1"] = "A";
  r.selected_kind = direct ? "direct" : "corvane_relay";
  r.selected_base_url = "https://cell.example/tenant";
  r.data_custody = "customer_cell";
  r.data_transit = direct ? "direct" : "relay";
  r.direct = direct;
  r.refreshed_at = 50;
  return r;
}

// The stored URL differs on purpose from the bases the tests pass: sessions are looked up under
// the base given as argument, not under the one in the settings.
store::CoordinatorSettings settings_with(std::optional<store::CachedCellRoute> r) {
  return {"https://stored.example", std::nullopt, std::move(r)};
}

TEST(SessionKeys, AreBuiltFromTheBaseAsGiven) {
  // The capital and the final slash survive into the key, so two spellings of one address are two
  // sessions.
  EXPECT_EQ(coordinator::global_session_key("https://C.example/"),
            "coordinator-session:https://C.example/");
  EXPECT_EQ(coordinator::pkce_key("B"), "coordinator-pkce:B");
  // The generation is written in plain decimal over the whole unsigned 64-bit range, the last row
  // being its largest value.
  struct Case {
    std::uint64_t generation;
    const char* key;
  } cases[] = {{7, "cell-session:B:cell_a1:g7"},
               {10, "cell-session:B:cell_a1:g10"},
               {0, "cell-session:B:cell_a1:g0"},
               {18446744073709551615ull, "cell-session:B:cell_a1:g18446744073709551615"}};
  for (const auto& c : cases)
    EXPECT_EQ(coordinator::cell_session_key("B", "cell_a1", c.generation), c.key);
}

TEST(Clock, ReadsZeroBeforeTheEpoch) {
  using std::chrono::system_clock;
  // A negative count turned straight into an unsigned one would wrap to a huge time and make every
  // route look expired; it reads 0 instead.
  EXPECT_EQ(coordinator::epoch_seconds(system_clock::from_time_t(-86400)), 0u);
  EXPECT_EQ(coordinator::epoch_seconds(system_clock::from_time_t(0)), 0u);
  // Fractions are cut, not rounded: 1700000000.999 gives 1700000000.
  EXPECT_EQ(coordinator::epoch_seconds(system_clock::from_time_t(1700000000) +
                                       std::chrono::milliseconds(999)),
            1700000000u);
}

TEST(RouteStatus, CopiesTheAssignmentAndRouteInItsTenKeys) {
  auto status = coordinator::route_status(route(true, kFuture), false);
  // Comparing the dumped text fixes the order and spelling of the keys as well as their values.
  EXPECT_EQ(coordinator::to_json(status).dump(),
            R"({"cellId":"cell_a1","generation":10,"routeRevision":3,)"
            R"("deploymentProfile":"enterprise","routeKind":"direct","direct":true,)"
            R"("dataCustody":"customer_cell","dataTransit":"direct",)"
            R"("assignmentExpiresAt":4102444800,"usingCachedAssignment":false})");
  EXPECT_TRUE(coordinator::route_status(route(false, 1), true).using_cached_assignment);
}

TEST(CachedTenantSession, NoCachedRouteIsNoSession) {
  // A global token and leave to use a stale route are both given, yet without a route there is no
  // tenant address to use them on.
  EXPECT_FALSE(
      coordinator::cached_tenant_session("B", "cvs1_g", settings_with(std::nullopt), true));
}

class KeyringSessions : public ::testing::Test {
 protected:
  // The skip returns before `base` is set, and TearDown still runs after it.
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      GTEST_SKIP() << "needs a private D-Bus session with gnome-keyring (scripts/run-tests.sh)";
    // The process id and clock reading keep this test's keyring entries apart from those of other
    // runs.
    base = "https://t" + std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".example";
    setenv("XDG_CONFIG_HOME", (tmp.path / "xdg").c_str(), 1);
  }
  // Only these two keys are forgotten, so a test that saves under another cell or generation must
  // remove that entry itself. Results are ignored because many tests never write both.
  void TearDown() override {
    if (base.empty()) return;
    (void)vault::backend::forget(coordinator::global_session_key(base));
    (void)vault::backend::forget(coordinator::cell_session_key(base, "cell_a1", 10));
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void store_cell_token(const std::string& token) {
    ASSERT_TRUE(
        coordinator::save_cell_local_session(base, route(true, kFuture).discovery.assignment, token)
            .ok());
  }

  TempDir tmp;
  std::string base;
};

TEST_F(KeyringSessions, GlobalSessionRoundTrips) {
  EXPECT_FALSE(coordinator::load_session(base));
  ASSERT_TRUE(coordinator::save_session(base, "cvs1_one").ok());
  // The second save replaces the first under the same key instead of failing on the duplicate.
  ASSERT_TRUE(coordinator::save_session(base, "cvs1_two").ok());
  EXPECT_EQ(coordinator::load_session(base), "cvs1_two");
  EXPECT_FALSE(coordinator::load_session(base + "/"));
  // A record without a bearer token is no session.
  ASSERT_TRUE(vault::backend::save(coordinator::global_session_key(base),
                                   {std::nullopt, "c", std::nullopt, 1})
                  .ok());
  EXPECT_FALSE(coordinator::load_session(base));
}

TEST_F(KeyringSessions, CellLocalTokenNeedsItsPrefix) {
  const auto assignment = route(true, kFuture).discovery.assignment;
  // The prefix must stand at the very start, underscore included; nothing need follow it, so
  // "cvcel_" alone passes while "cvcel" does not.
  struct Case {
    const char* token;
    bool usable;
  } cases[] = {{"cvcel_abc", true}, {"cvcel_", true},      {"cvcel", false},
               {"cvs1_abc", false}, {"xcvcel_abc", false}, {"", false}};
  for (const auto& c : cases) {
    // Saving succeeds even for a token without the prefix, so it is the load that refuses it. Each
    // pass overwrites the entry of the one before.
    store_cell_token(c.token);
    auto got = coordinator::cell_local_session(base, assignment);
    EXPECT_EQ(got.has_value(), c.usable) << c.token;
    if (c.usable) {
      EXPECT_EQ(*got, c.token);
    }
  }
  // Another generation never finds this session.
  auto next = assignment;
  next.generation = 11;
  EXPECT_FALSE(coordinator::cell_local_session(base, next));
}

TEST_F(KeyringSessions, CachedTenantSessionMatrix) {
  // With a usable Cell-local token in place, the direct rows below turn on the expiry alone.
  store_cell_token("cvcel_local");
  // A direct route takes its bearer from the keyring, a relay route takes the global token passed
  // in. Leave to go stale rescues only the relay: with expiry 1 the relay row yields
  // "cvs1_global", the direct row nothing.
  struct Case {
    const char* name;
    bool direct;
    std::uint64_t expires_at;
    bool stale_allowed;
    std::optional<std::string> bearer;  // none: no session
  } cases[] = {
      {"fresh direct", true, kFuture, false, "cvcel_local"},
      {"fresh relay", false, kFuture, false, "cvs1_global"},
      {"expired relay, stale allowed", false, 1, true, "cvs1_global"},
      {"expired relay, stale refused", false, 1, false, std::nullopt},
      {"expired direct, stale allowed", true, 1, true, std::nullopt},
      {"expired direct, stale refused", true, 1, false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto s = coordinator::cached_tenant_session(
        base, "cvs1_global", settings_with(route(c.direct, c.expires_at)), c.stale_allowed);
    // Must be an ASSERT: the lines below dereference both optionals.
    ASSERT_EQ(s.has_value(), c.bearer.has_value()) << c.name;
    if (!s) continue;
    EXPECT_EQ(s->bearer, *c.bearer) << c.name;
    EXPECT_EQ(s->base, "https://cell.example/tenant");
    // The status is marked as cached even for a fresh route, since the route came from the
    // settings either way.
    EXPECT_EQ(s->route, coordinator::route_status(route(c.direct, c.expires_at), true));
  }
  // A direct route whose Cell-local token lacks the prefix is unusable.
  store_cell_token("not-a-cell-token");
  EXPECT_FALSE(coordinator::cached_tenant_session(base, "cvs1_global",
                                                  settings_with(route(true, kFuture)), false));
}

TEST_F(KeyringSessions, ClearCachedCellSessionForgetsTheRoutesEntry) {
  store_cell_token("cvcel_local");
  // Without a cached route nothing names the cell and generation, so the entry stays.
  coordinator::clear_cached_cell_session(base, settings_with(std::nullopt));
  EXPECT_TRUE(coordinator::cell_local_session(base, route(true, kFuture).discovery.assignment));
  // The route's assignment supplies cell_a1 and generation 10, which with the base make up the key
  // to forget.
  coordinator::clear_cached_cell_session(base, settings_with(route(true, kFuture)));
  EXPECT_FALSE(coordinator::cell_local_session(base, route(true, kFuture).discovery.assignment));
}

TEST_F(KeyringSessions, LoadCachedTenantSessionReadsCoordinatorJson) {
  const auto dir = tmp.path / "cfg";
  // Nothing has been saved in this directory yet; that means no session, not an error.
  EXPECT_FALSE(coordinator::load_cached_tenant_session(base, "cvs1_g", dir));
  store_cell_token("cvcel_local");
  // Expired, yet the load below succeeds: this path allows a stale relay route.
  ASSERT_TRUE(store::save_coordinator(dir, settings_with(route(false, 1))).ok());
  auto relay = coordinator::load_cached_tenant_session(base, "cvs1_g", dir);
  ASSERT_TRUE(relay);
  EXPECT_EQ(relay->bearer, "cvs1_g");
  EXPECT_TRUE(relay->route.using_cached_assignment);
  // Each save replaces the settings before it. The same expiry on a direct route gives no session,
  // although a good Cell-local token is stored.
  ASSERT_TRUE(store::save_coordinator(dir, settings_with(route(true, 1))).ok());
  EXPECT_FALSE(coordinator::load_cached_tenant_session(base, "cvs1_g", dir));
  ASSERT_TRUE(store::save_coordinator(dir, settings_with(route(true, kFuture))).ok());
  EXPECT_EQ(coordinator::load_cached_tenant_session(base, "cvs1_g", dir)->bearer, "cvcel_local");
}

}  // namespace
