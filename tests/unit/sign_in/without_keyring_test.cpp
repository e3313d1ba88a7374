// Its own process with no reachable keyring (the vault's connection is made
// once per process): sign-in must refuse before any browser opens, and
// sign-out must still remove every local file of the identity.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "../../support/temp_dir.hpp"
#include "coordinator/sessions.hpp"
#include "coordinator/sign_in.hpp"
#include "coordinator/sign_out.hpp"
#include "store/store.hpp"
#include "vault/legacy_file.hpp"

namespace {

namespace fs = std::filesystem;

class WithoutKeyring : public ::testing::Test {
 protected:
  // Both variables must be set before anything touches the vault, because its connection is made
  // once and then kept. The bus address names a socket that does not exist, and the configuration
  // directory is where the legacy credentials file is looked for.
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (tmp_.path / "xdg").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (tmp_.path / "no-bus").string()).c_str(), 1);
    dir_ = tmp_.path / "config";
    fs::create_directories(dir_);
  }
  TempDir tmp_;
  fs::path dir_;
  // Nothing listens here: no request may be needed.
  const std::string base_ = "http://127.0.0.1:1";
};

TEST_F(WithoutKeyring, SignInRefusesBeforeTheBrowserOpens) {
  int opened = 0;
  auto r = coordinator::sign_in(base_, "google", {}, [&](const std::string&) {
    ++opened;
    return core::Status{};
  });
  ASSERT_FALSE(r.ok());
  // The error has a fixed beginning for the user, followed by the vault's own detail. The counter
  // shows that the refusal came before the browser.
  EXPECT_TRUE(r.error().starts_with(coordinator::kVaultCannotSave)) << r.error();
  EXPECT_NE(r.error().find("credential-vault entry: "), std::string::npos) << r.error();
  EXPECT_EQ(opened, 0);
}

TEST_F(WithoutKeyring, SignOutStillRemovesEveryLocalFile) {
  ASSERT_TRUE(store::save_coordinator(dir_, {base_, "ada@example.com", std::nullopt}).ok());
  ASSERT_TRUE(store::save_roster(dir_, {base_, 1, {}}).ok());
  const fs::path legacy_dir = tmp_.path / "xdg" / "ai.corvane.quillon";
  // Two of the three entries belong to the identity at base_, its session and its pending
  // verifier. The third belongs to an agent and has to survive, so the file is rewritten with one
  // entry and not deleted.
  vault::CredMap map;
  map[coordinator::global_session_key(base_)].bearer_token = "cvs1_legacy";
  map[coordinator::pkce_key(base_)].client_secret = "verifier";
  map["https://agent.example/"].bearer_token = "agent-token";  // not the identity's
  ASSERT_TRUE(vault::write_map(legacy_dir, map).ok());

  // The callbacks are left unset, and sign-out has to cope with that.
  coordinator::SignOutContext context;
  context.config_dir = dir_;
  auto r = coordinator::coordinator_sign_out(context);
  // The keyring part cannot be done and is reported, but it must not keep the local files from
  // being removed.
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(
      r.error().starts_with("Signed out, but could not remove the session in the "
                            "keyring (credential-vault entry: "))
      << r.error();
  EXPECT_FALSE(fs::exists(dir_ / "coordinator.json"));
  EXPECT_FALSE(fs::exists(dir_ / "roster.json"));
  auto left = vault::read_map(legacy_dir);
  EXPECT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.count("https://agent.example/"));
}

}  // namespace
