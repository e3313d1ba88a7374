/*
 * Points the session bus at a socket that does not exist and checks that load, save and forget all
 * fail alike, and go on failing once the address is gone.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "../../support/temp_dir.hpp"
#include "vault/vault.hpp"

namespace {

TEST(UnreachableKeyring, EveryOperationFailsWithTheEntryTextForTheWholeProcess) {
  TempDir tmp;
  setenv("XDG_CONFIG_HOME", tmp.path.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (tmp.path / "no-bus").string()).c_str(), 1);
  const auto file = tmp.path / "ai.corvane.quillon" / "credentials.json";
  const std::string legacy = "{\n  \"k\": {\n    \"bearer_token\": \"t\"\n  }\n}";
  // Holds an entry for the very key used below, so the final comparison shows that no failed call
  // moved or removed it.
  write_file(file, legacy);

  for (int round = 0; round < 2; ++round) {
    auto loaded = vault::backend::load("k");
    ASSERT_FALSE(loaded.ok());
    // Searching backwards from position 0 can match just at the start, which makes this a prefix
    // test.
    EXPECT_EQ(loaded.error().rfind("credential-vault entry: ", 0), 0u) << loaded.error();
    auto saved = vault::backend::save("k", {});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().rfind("credential-vault entry: ", 0), 0u);
    auto forgotten = vault::backend::forget("k");
    ASSERT_FALSE(forgotten.ok());
    EXPECT_EQ(forgotten.error().rfind("credential-vault entry: ", 0), 0u);
    if (round == 0) unsetenv("DBUS_SESSION_BUS_ADDRESS");  // a bus showing up later changes nothing
  }
  EXPECT_EQ(read_file(file), legacy);
}

}  // namespace
