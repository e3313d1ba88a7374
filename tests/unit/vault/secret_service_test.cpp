// Runs against a real gnome-keyring in a private D-Bus session (the test
// runner provides one).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "../../support/temp_dir.hpp"
#include "vault/vault.hpp"

namespace {

namespace fs = std::filesystem;
using vault::StoredCreds;

// Returns what the command wrote to standard output. A popen failure gives an empty string and the
// exit status is dropped, so callers have to judge by the text.
std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The search resumes one byte after a hit, so overlapping matches count too: "aa" is found twice
// in "aaa".
int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      GTEST_SKIP() << "needs a private D-Bus session with gnome-keyring (scripts/run-tests.sh)";
    // Process id, clock and test name keep items of different runs and tests apart. The key is
    // pasted into shell commands between single quotes, so it must not contain one.
    key = "quillon-test:" + std::to_string(::getpid()) + ":" +
          std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ":" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Points the legacy file's directory at the temporary one, so a real credentials file is
    // neither read nor rewritten.
    setenv("XDG_CONFIG_HOME", tmp.path.c_str(), 1);
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp; the key is still empty then and there is nothing
    // to clear. Cleaning up with secret-tool does not depend on the vault's own forget.
    if (!key.empty()) run("secret-tool clear service ai.corvane.quillon username '" + key + "'");
  }
  std::string search() {
    return run("secret-tool search --all service ai.corvane.quillon username '" + key + "' 2>&1");
  }

  TempDir tmp;
  std::string key;
};

TEST_F(SecretServiceTest, SavedItemIsFoundByServiceAndUsernameOnly) {
  ASSERT_TRUE(vault::backend::save(key, {"cvs1_abc", std::nullopt, std::nullopt, 42}).ok());
  const std::string found = search();
  EXPECT_NE(found.find("attribute.service = ai.corvane.quillon"), std::string::npos) << found;
  EXPECT_NE(found.find("attribute.username = " + key), std::string::npos) << found;
  // A third attribute on the item would make this 3, so the count pins that nothing else is
  // published beside the secret.
  EXPECT_EQ(count(found, "attribute."), 2) << found;
  EXPECT_NE(found.find(R"(secret = {"bearer_token":"cvs1_abc","issued_at":42})"), std::string::npos)
      << found;

  auto loaded = vault::backend::load(key);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(**loaded, (StoredCreds{"cvs1_abc", std::nullopt, std::nullopt, 42}));
}

TEST_F(SecretServiceTest, SavingAgainReplacesTheOneItem) {
  ASSERT_TRUE(vault::backend::save(key, {"one", std::nullopt, std::nullopt, std::nullopt}).ok());
  // Shares no field with the first record, so the client_secret read back must come from this
  // save.
  ASSERT_TRUE(vault::backend::save(key, {std::nullopt, "id", "sec", std::nullopt}).ok());
  const std::string found = search();
  EXPECT_EQ(count(found, "attribute.username = " + key), 1) << found;
  EXPECT_EQ((*vault::backend::load(key))->client_secret, "sec");
}

TEST_F(SecretServiceTest, ForgetDeletesAndForgettingNothingSucceeds) {
  // An empty record still makes an item, stored as {}, so there is something for forget to delete.
  ASSERT_TRUE(vault::backend::save(key, {}).ok());
  ASSERT_TRUE(vault::backend::forget(key).ok());
  EXPECT_EQ(search().find("attribute.username"), std::string::npos);
  // A missing item is a successful load without a value, not an error.
  auto loaded = vault::backend::load(key);
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded->has_value());
  EXPECT_TRUE(vault::backend::forget(key).ok());
}

TEST_F(SecretServiceTest, TwoItemsUnderOneKeyAreAnError) {
  ASSERT_TRUE(vault::backend::save(key, {}).ok());
  // Another program's item with the same two attributes (and one more, so the
  // keyring does not treat it as a replacement of ours).
  run("printf '{}' | secret-tool store --label=dup service ai.corvane.quillon username '" + key +
      "' origin other");
  auto loaded = vault::backend::load(key);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(),
            "credential-vault load: more than one credential-store item matches this key");
}

TEST_F(SecretServiceTest, LegacyValueMovesIntoTheKeyring) {
  const fs::path file = tmp.path / "ai.corvane.quillon" / "credentials.json";
  // The path follows from XDG_CONFIG_HOME as SetUp left it. This is the file's one entry, so
  // moving it must also delete the file.
  write_file(file, "{\n  \"" + key + "\": {\n    \"bearer_token\": \"legacy\"\n  }\n}");
  auto loaded = vault::backend::load(key);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ((*loaded)->bearer_token, "legacy");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_NE(search().find(R"(secret = {"bearer_token":"legacy"})"), std::string::npos);
}

}  // namespace
