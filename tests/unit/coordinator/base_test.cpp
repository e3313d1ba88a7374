/*
 * Checks how the coordinator's base address is worked out from coordinator.json and the keyring,
 * and how an installation on the legacy base is moved to the default one. Tests seed the settings
 * file under dir_ and sessions in the keyring, ask for the base, and then read the stores back,
 * because the question itself can rewrite them. The base therefore has to be asked for before the
 * stores are inspected. The NormalizeBase table needs neither store and covers the text rules
 * alone.
 */
#include "coordinator/base.hpp"

#include "coordinator/sessions.hpp"
#include "fixture.hpp"

namespace {

using coordinator::kDefaultBase;
using coordinator::kLegacyBase;

class CoordinatorBase : public fixture::KeyringTest {
 protected:
  void SetUp() override {
    fixture::KeyringTest::SetUp();
    // GTEST_SKIP in the parent's SetUp returns from that function alone, so without this check the
    // code below would go on to a keyring that is not the private one.
    if (IsSkipped()) return;
    (void)vault::backend::forget(coordinator::global_session_key(kDefaultBase));
    (void)vault::backend::forget(coordinator::global_session_key(kLegacyBase));
  }
  void TearDown() override {
    (void)vault::backend::forget(coordinator::global_session_key(kDefaultBase));
    (void)vault::backend::forget(coordinator::global_session_key(kLegacyBase));
  }
  void store(const std::string& base_url, std::optional<std::string> email = std::nullopt,
             std::optional<store::CachedCellRoute> route = std::nullopt) {
    store::CoordinatorSettings s{base_url, std::move(email), std::move(route)};
    ASSERT_TRUE(store::save_coordinator(dir_, s).ok());
  }
  // The signed discovery carries the current second, so a test builds its
  // route once and compares against that same value.
  static store::CachedCellRoute cached_route() {
    // The last value, 77, is the refresh time. It is far from any current second, so a migration
    // that stamped the route anew would fail the comparison in the test.
    return {fixture::read(fixture::discovery(
                fixture::J::array({fixture::route("relay", "https://relay.example")}))),
            "corvane_relay",
            "https://x/v1/cells/proxy",
            "customer-cell",
            "corvane-compatibility-relay",
            false,
            77};
  }
  std::string base() {
    auto b = coordinator::coordinator_base(dir_);
    return b.ok() ? *b : "error: " + b.error();
  }
};

TEST_F(CoordinatorBase, NoFileAndNoLegacySessionIsTheDefaultAndWritesNothing) {
  EXPECT_EQ(base(), kDefaultBase);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "coordinator.json"));
}

TEST_F(CoordinatorBase, StoredBaseLosesWhiteSpaceAndTrailingSlashes) {
  store("  https://x.example///\t");
  EXPECT_EQ(base(), "https://x.example");
}

TEST_F(CoordinatorBase, LegacyBaseMigratesKeepingEmailAndRoute) {
  const auto route = cached_route();
  store(std::string(kLegacyBase) + "/", "me@example.com", route);
  ASSERT_TRUE(coordinator::save_session(kLegacyBase, "cvs1_legacy").ok());
  // This call does the migration: the slash after the legacy base is ignored, the file is
  // rewritten with email and route kept, and the session moves to the default key.
  EXPECT_EQ(base(), kDefaultBase);
  auto s = store::get_coordinator(dir_);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->base_url, kDefaultBase);
  EXPECT_EQ(s->email, "me@example.com");
  ASSERT_TRUE(s->cell_route);
  EXPECT_EQ(*s->cell_route, route);
  EXPECT_EQ(coordinator::load_session(kDefaultBase), "cvs1_legacy");
  EXPECT_FALSE(coordinator::load_session(kLegacyBase));
}

TEST_F(CoordinatorBase, LegacySessionNeverReplacesADefaultSession) {
  store(std::string(kLegacyBase));
  ASSERT_TRUE(coordinator::save_session(kLegacyBase, "cvs1_legacy").ok());
  ASSERT_TRUE(coordinator::save_session(kDefaultBase, "cvs1_current").ok());
  EXPECT_EQ(base(), kDefaultBase);
  // With a session under both keys the default one wins, and the legacy one is removed rather than
  // kept as a spare.
  EXPECT_EQ(coordinator::load_session(kDefaultBase), "cvs1_current");
  EXPECT_FALSE(coordinator::load_session(kLegacyBase));
  EXPECT_EQ(store::get_coordinator(dir_)->base_url, kDefaultBase);
}

TEST_F(CoordinatorBase, LegacySessionWithoutFileCreatesTheFile) {
  ASSERT_TRUE(coordinator::save_session(kLegacyBase, "cvs1_legacy").ok());
  EXPECT_EQ(base(), kDefaultBase);
  auto s = store::get_coordinator(dir_);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s,
            (store::CoordinatorSettings{std::string(kDefaultBase), std::nullopt, std::nullopt}));
  EXPECT_EQ(coordinator::load_session(kDefaultBase), "cvs1_legacy");
}

TEST_F(CoordinatorBase, CaseOnlyDifferenceIsNotMigrated) {
  store("https://API.corvane.ai");
  EXPECT_EQ(base(), "https://API.corvane.ai");
  EXPECT_EQ(store::get_coordinator(dir_)->base_url, "https://API.corvane.ai");
}

TEST_F(CoordinatorBase, ConsoleBaseUrlTable) {
  struct Case {
    const char* stored;
    std::string want;
  } cases[] = {
      {"https://c.example//", "https://c.example"},
      {"HTTPS://C.EXAMPLE:8443/Path/", "HTTPS://C.EXAMPLE:8443/Path"},
      {"ftp://c.example", "error: coordinator base is not a safe console origin"},
      {"https://u:p@c.example", "error: coordinator base is not a safe console origin"},
      {"https://c.example/?q", "error: coordinator base is not a safe console origin"},
      {"https://c.example/#f", "error: coordinator base is not a safe console origin"},
  };
  // Accepted addresses keep their case, port and path and lose just the trailing slashes; a scheme
  // like ftp, user info, a query or a fragment is refused.
  for (const auto& c : cases) {
    store(c.stored);
    auto r = coordinator::console_base_url(dir_);
    EXPECT_EQ(r.ok() ? *r : "error: " + r.error(), c.want) << c.stored;
  }
  store("no scheme");
  auto r = coordinator::console_base_url(dir_);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("invalid coordinator base: ")) << r.error();
}

TEST(NormalizeBase, TrimsAndMapsTheLegacyBase) {
  struct Case {
    std::optional<std::string_view> in;
    std::string_view want;
  } cases[] = {
      {std::nullopt, kDefaultBase},
      {"", kDefaultBase},
      {" / ", kDefaultBase},
      {"\u00a0https://x.example//\u3000", "https://x.example"},
      {"https://api.corvane.ai/", kDefaultBase},
      {"https://Api.corvane.ai", "https://Api.corvane.ai"},
  };
  // " / " is trimmed to "/", loses the slash, and being empty then gives the default. The no-break
  // and ideographic spaces show that trimming goes beyond ASCII white space.
  for (const auto& c : cases) EXPECT_EQ(coordinator::normalize_base(c.in), c.want);
}

}  // namespace
