// Its own process: the active environment is set once per process.
#include "environment/environment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "../../support/temp_dir.hpp"
#include "../environment/fixtures.hpp"
#include "coordinator/base.hpp"
#include "coordinator/resolve.hpp"
#include "store/store.hpp"

namespace {

constexpr const char* kEnvBase = "https://global.dev.example";

class ActiveEnvironment : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static, so the files outlive this function and stay in place while the tests of the process
    // run.
    static TempDir files;
    write_file(files.path / "manifest.json",
               envtest::signed_manifest(envtest::base_manifest()).dump());
    write_file(files.path / "trust.json", envtest::base_trust().dump());
    std::map<std::string, std::string, std::less<>> vars{
        {"CORVANE_ENVIRONMENT_MANIFEST", (files.path / "manifest.json").string()},
        {"CORVANE_ENVIRONMENT_TRUST", (files.path / "trust.json").string()}};
    auto lookup = [vars](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    // A fixed time keeps the outcome from changing with the day the tests run.
    auto clock = [] { return std::chrono::system_clock::from_time_t(1780000000); };  // 2026-05
    auto active = environment::initialize(lookup, clock);
    ASSERT_TRUE(active.ok()) << active.error();
    ASSERT_NE(environment::active(), nullptr);
  }
  TempDir tmp_;
};

// With an active environment normalize_base sets its argument aside, and coordinator_base gives
// the same address while leaving the stored legacy base in the file as it was.
TEST_F(ActiveEnvironment, ItsEndpointIsTheBaseWhateverIsStoredOrRequested) {
  ASSERT_EQ(environment::active()->global_base, kEnvBase);
  EXPECT_EQ(coordinator::normalize_base("https://elsewhere.example"), kEnvBase);
  EXPECT_EQ(coordinator::normalize_base(std::nullopt), kEnvBase);
  ASSERT_TRUE(
      store::save_coordinator(tmp_.path, {"https://api.corvane.ai", std::nullopt, std::nullopt})
          .ok());
  EXPECT_EQ(*coordinator::coordinator_base(tmp_.path), kEnvBase);
  // No migration runs under an environment.
  EXPECT_EQ(store::get_coordinator(tmp_.path)->base_url, "https://api.corvane.ai");
}

TEST_F(ActiveEnvironment, AProductionRouteIsNeverUsedForTheEnvironment) {
  store::CachedCellRoute relay;
  // An expiry in 2100 rules out age as the cause of a refusal: what differs between the cases
  // below is the stored base.
  relay.discovery.assignment.expires_at = 4102444800;  // 2100
  relay.selected_kind = "corvane_relay";
  relay.selected_base_url = "https://coordinator.corvane.ai/v1/cells/proxy";
  // The stored text has to be compared as it stands. normalize_base answers kEnvBase here even for
  // a foreign address, so comparing its results would let the production route through.
  for (const char* stored : {"", "https://coordinator.corvane.ai"}) {
    ASSERT_TRUE(store::save_coordinator(tmp_.path, {stored, std::nullopt, relay}).ok());
    EXPECT_FALSE(coordinator::cached_session_for_base(kEnvBase, "cvs1_dev", tmp_.path)) << stored;
  }
  // The trailing slash does not count as a difference, so this route belongs to the environment;
  // being a relay, it goes with the caller's own bearer.
  ASSERT_TRUE(
      store::save_coordinator(tmp_.path, {"https://global.dev.example/", std::nullopt, relay})
          .ok());
  auto own = coordinator::cached_session_for_base(kEnvBase, "cvs1_dev", tmp_.path);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->bearer, "cvs1_dev");
}

}  // namespace
