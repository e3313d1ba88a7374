// Its own process, so the vault's first connection happens here: another
// client deleting its items while we connect must not leave the keyring
// unreachable for the rest of the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../../support/temp_dir.hpp"
#include "vault/vault.hpp"

namespace {

TEST(BusyKeyring, ConnectingWhileAnotherClientDeletesItemsWorks) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "needs a private D-Bus session with gnome-keyring (scripts/run-tests.sh)";
  TempDir tmp;
  setenv("XDG_CONFIG_HOME", tmp.path.c_str(), 1);
  const std::string service = "quillon-busy-" + std::to_string(::getpid());

  // Another application's items, removed one by one while this process
  // makes its first connection.
  const std::string fill =
      "for i in $(seq 1 60); do printf x | secret-tool store --label=busy service " + service +
      " n $i; done";
  ASSERT_EQ(std::system(fill.c_str()), 0);
  const std::string drain = "(for i in $(seq 1 60); do secret-tool clear service " + service +
                            " n $i; done) >/dev/null 2>&1 &";
  ASSERT_EQ(std::system(drain.c_str()), 0);

  const std::string key = "quillon-busy:" + std::to_string(::getpid());
  auto saved = vault::backend::save(key, {"cvs1_busy", std::nullopt, std::nullopt, 1});
  ASSERT_TRUE(saved.ok()) << saved.error();
  auto loaded = vault::backend::load(key);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ((*loaded)->bearer_token, "cvs1_busy");
  (void)vault::backend::forget(key);
  const std::string clear = "secret-tool clear service " + service + " >/dev/null 2>&1";
  (void)std::system(clear.c_str());
}

}  // namespace
