/*
 * Checks how the vault keeps a keyring, here one in memory, and the legacy credentials.json in
 * step. Load asks the keyring first and, if it has nothing, moves the key's entry over from the
 * file; save and forget change the keyring and then drop the entry from the file. As the keyring
 * step comes first, its failure leaves the file untouched. Further tests call the file functions
 * directly: the rewrite, the choice of directory and the purge at sign-out. Environment variables
 * and the file size limit belong to the whole process, so tests that change them put them back.
 */
#include "vault/vault.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "../../support/temp_dir.hpp"
#include "vault/legacy_file.hpp"
#include "vault/memory_keyring.hpp"

namespace {

namespace fs = std::filesystem;
using vault::StoredCreds;

// Already in the layout the vault writes, with two-space indent, sorted keys and no final newline,
// so a rewrite that drops one entry can be compared byte for byte.
constexpr const char* kTwoEntries = R"({
  "https://a.example/": {
    "bearer_token": "tok-a"
  },
  "https://b.example/": {
    "client_id": "cid",
    "client_secret": "csec"
  }
})";

// The vault works on this same keyring object, so tests can plant and inspect its items directly.
// Member order matters: dir is built from tmp, file from dir, and the vault comes last.
class VaultTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path dir = tmp.path / "cfg" / "ai.corvane.quillon";
  fs::path file = dir / "credentials.json";
  vault::MemoryKeyring keyring;
  vault::Vault vault{keyring, [this] { return dir; }};
};

TEST_F(VaultTest, LoadOfAnUnknownKeyIsNoneAndCreatesNothing) {
  auto r = vault.load("nowhere");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->has_value());
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(VaultTest, LegacyValueMovesToTheKeyringAndTheFileShrinks) {
  write_file(file, kTwoEntries);
  auto r = vault.load("https://a.example/");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(**r, (StoredCreds{"tok-a", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(keyring.items["https://a.example/"], R"({"bearer_token":"tok-a"})");
  EXPECT_EQ(read_file(file), R"({
  "https://b.example/": {
    "client_id": "cid",
    "client_secret": "csec"
  }
})");
  // Compared as exact modes, 0600 for the file and 0700 for its directory, so one extra permission
  // bit fails the test.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(dir / "credentials.json.tmp"));

  // The last entry going deletes the file; the second load finds the keyring item.
  ASSERT_TRUE(vault.load("https://b.example/").ok());
  EXPECT_FALSE(fs::exists(file));
  // The file never held this value, so the next load can have it just from the keyring.
  keyring.items["https://b.example/"] = R"({"client_id":"moved"})";
  auto again = vault.load("https://b.example/");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->client_id, "moved");
}

TEST_F(VaultTest, TheKeyringWinsOverTheFile) {
  write_file(file, kTwoEntries);
  keyring.items["https://a.example/"] = R"({"bearer_token":"newer"})";
  auto r = vault.load("https://a.example/");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)->bearer_token, "newer");
  // A hit in the keyring ends the load: the outdated entry in the file is neither used nor cleaned
  // up.
  EXPECT_EQ(read_file(file), kTwoEntries);
}

TEST_F(VaultTest, SaveRemovesOnlyItsOwnLegacyEntryAndNeverCreatesTheFile) {
  ASSERT_TRUE(vault.save("k", {"v", std::nullopt, std::nullopt, std::nullopt}).ok());
  EXPECT_FALSE(fs::exists(file));

  write_file(file, kTwoEntries);
  ASSERT_TRUE(vault.save("other", {}).ok());
  EXPECT_EQ(keyring.items["other"], "{}");
  EXPECT_EQ(read_file(file), kTwoEntries);

  ASSERT_TRUE(vault.save("https://b.example/", {"x", std::nullopt, std::nullopt, 3}).ok());
  EXPECT_EQ(keyring.items["https://b.example/"], R"({"bearer_token":"x","issued_at":3})");
  EXPECT_EQ(read_file(file), R"({
  "https://a.example/": {
    "bearer_token": "tok-a"
  }
})");
}

TEST_F(VaultTest, ForgetRemovesFromBothAndSucceedsForUnknownKeys) {
  write_file(file, kTwoEntries);
  keyring.items["https://a.example/"] = "{}";
  ASSERT_TRUE(vault.forget("https://a.example/").ok());
  EXPECT_FALSE(keyring.items.count("https://a.example/"));
  // If forget erased the keyring item alone, this load would find the legacy entry and move it
  // back, bringing the forgotten credentials to life again.
  EXPECT_EQ(vault.load("https://a.example/")->has_value(), false);
  ASSERT_TRUE(vault.forget("nowhere").ok());
  EXPECT_TRUE(fs::exists(file));
  // This key exists in the file alone. Forgetting it must still work, and as it is the last entry
  // the file goes too.
  ASSERT_TRUE(vault.forget("https://b.example/").ok());
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(VaultTest, AnUnreadableLegacyFileIsNeverTouched) {
  const char* broken[] = {
      "{\"k\": {\"bearer_token\": \"a\"}",                            // cut short
      R"({"k": {"bearer_token": "a"}, "k": {"bearer_token": "b"}})",  // key twice
      R"({"k": {"bearer_token": 7}})",                                // bad record
      "{\"k\": {\"bearer_token\": \"\xff\"}}",                        // not UTF-8
  };
  // Such a file counts as having no entries, not as an error. Save and forget work on the keyring
  // and skip the rewrite, which would wipe out whatever the file still holds.
  for (const char* text : broken) {
    write_file(file, text);
    auto r = vault.load("k");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->has_value()) << text;
    EXPECT_TRUE(vault.save("k", {}).ok());
    // Also empties the keyring again, so the next round's load does not find the item saved here.
    EXPECT_TRUE(vault.forget("k").ok());
    EXPECT_EQ(read_file(file), text);
  }
}

TEST_F(VaultTest, AnInvalidKeyringValueFailsWithTheReaderTextAlone) {
  write_file(file, kTwoEntries);
  keyring.items["https://a.example/"] = R"({"bearer_token":1})";
  auto r = vault.load("https://a.example/");
  ASSERT_FALSE(r.ok());
  // The load does not fall back to the file's good entry, and the message starts with the parser's
  // text, without an operation prefix.
  EXPECT_EQ(r.error().rfind("invalid type: integer `1`", 0), 0u) << r.error();
  EXPECT_EQ(read_file(file), kTwoEntries);
}

TEST_F(VaultTest, StoreFailuresCarryTheOperationPrefix) {
  struct Case {
    const char* step;
    const char* op;
    const char* expected;
  } cases[] = {
      {"open", "save", "credential-vault entry: boom"},
      {"open", "load", "credential-vault entry: boom"},
      {"open", "forget", "credential-vault entry: boom"},
      {"write", "save", "credential-vault save: boom"},
      {"read", "load", "credential-vault load: boom"},
      {"erase", "forget", "credential-vault forget: boom"},
      {"dup", "save",
       "credential-vault save: more than one credential-store item matches this key"},
      {"dup", "load",
       "credential-vault load: more than one credential-store item matches this key"},
      {"dup", "forget",
       "credential-vault forget: more than one credential-store item matches this key"},
  };
  // A new keyring and vault for each row keep one planted failure from reaching the next, and the
  // file is written afresh so the comparison at the end starts from known text.
  for (const auto& c : cases) {
    vault::MemoryKeyring k;
    std::string step = c.step;
    if (step == "open") k.fail_open = "boom";
    if (step == "write") k.fail_write = "boom";
    if (step == "read") k.fail_read = "boom";
    if (step == "erase") k.fail_erase = "boom";
    if (step == "dup") k.duplicated.insert("https://a.example/");
    write_file(file, kTwoEntries);
    vault::Vault v{k, [this] { return dir; }};
    std::string op = c.op, error;
    if (op == "save") error = v.save("https://a.example/", {}).error();
    if (op == "load") error = v.load("https://a.example/").error();
    if (op == "forget") error = v.forget("https://a.example/").error();
    EXPECT_EQ(error, c.expected) << c.step << " " << c.op;
    EXPECT_EQ(read_file(file), kTwoEntries) << "legacy file touched after a failed store step";
  }
}

TEST_F(VaultTest, AFailedMoveKeepsTheLegacyEntry) {
  write_file(file, kTwoEntries);
  keyring.fail_write = "locked";
  auto r = vault.load("https://a.example/");
  ASSERT_FALSE(r.ok());
  // The prefix tells a failed move during load from a failed read, which would start with
  // "credential-vault load: ".
  EXPECT_EQ(r.error(), "credential migration: locked");
  EXPECT_EQ(read_file(file), kTwoEntries);
}

TEST_F(VaultTest, LegacyRewriteFailuresAreReportedAfterTheKeyringWrite) {
  write_file(file, kTwoEntries);
  // No file of this process may grow past one byte: the temporary file's write fails.
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process. With it ignored, the write past the limit fails with
  // EFBIG, the "File too large" expected below.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = before;
  // Lowers the soft limit alone; the hard limit stays, so the old value can be set again without
  // privileges.
  tiny.rlim_cur = 1;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  auto r = vault.save("https://a.example/", {"fresh", std::nullopt, std::nullopt, std::nullopt});
  // Restored before the assertions, since a failing ASSERT returns at once and would leave the
  // limit on for later tests.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "write creds: File too large");
  // The half-written temporary file does not stay behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // The save reported an error, yet the keyring keeps the new value: the keyring write is not
  // rolled back when the file step fails.
  EXPECT_EQ(keyring.items["https://a.example/"], R"({"bearer_token":"fresh"})");
  EXPECT_EQ(read_file(file), kTwoEntries);
  // A later load returns the keyring's value, not the file's.
  EXPECT_EQ((*vault.load("https://a.example/"))->bearer_token, "fresh");
}

// Each load rewrites the file without its own key. If two rewrites overlapped, the later one could
// put back the entry the other had removed, and the file would still exist at the end.
TEST_F(VaultTest, ConcurrentMovesNeverLoseARemoval) {
  vault::CredMap map;
  for (int i = 0; i < 40; ++i) map["k" + std::to_string(i)].bearer_token = "t" + std::to_string(i);
  ASSERT_TRUE(vault::write_map(dir, map).ok());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Steps of 8 give every thread five keys of its own; thread 3 takes k3, k11, k19, k27 and
      // k35.
      for (int i = t; i < 40; i += 8) EXPECT_TRUE(vault.load("k" + std::to_string(i)).ok());
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(keyring.items.size(), 40u);
  EXPECT_FALSE(fs::exists(file));
}

TEST(LegacyFile, RewriteSortsKeysByBytesAndKeepsTheFilePrivate) {
  TempDir tmp;
  write_file(tmp.path / "credentials.json.tmp", "left over");
  // The leftover is readable by others, so the 0600 checked below shows that the new file does not
  // inherit its mode.
  fs::permissions(tmp.path / "credentials.json.tmp", fs::perms::owner_all | fs::perms::others_read);
  // By bytes, "A" (0x41) comes before "z" (0x7a), and the two-byte letter starting with 0xc3 comes
  // last. Comparing signed chars would put it first.
  vault::CredMap map{{"z", {}}, {"\xc3\xa9", {}}, {"A", {std::nullopt, std::nullopt, "s", 1}}};
  ASSERT_TRUE(vault::write_map(tmp.path, map).ok());
  EXPECT_EQ(read_file(tmp.path / "credentials.json"),
            "{\n  \"A\": {\n    \"client_secret\": \"s\",\n"
            "    \"issued_at\": 1\n  },\n  \"z\": {},\n  \"\xc3\xa9\": {}\n}");
  EXPECT_EQ(fs::status(tmp.path / "credentials.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(vault::read_map(tmp.path), map);
}

TEST(LegacyFile, DirectoryThatCannotBeCreatedIsNamedInTheError) {
  TempDir tmp;
  // A plain file in the parent's place makes mkdir fail whatever rights the user running the test
  // has.
  write_file(tmp.path / "plain", "x");
  vault::CredMap map{{"k", {}}};
  auto st = vault::write_map(tmp.path / "plain" / "sub", map);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "mkdir " + (tmp.path / "plain" / "sub").string() + ": Not a directory");
}

TEST(LegacyFile, VaultDirFollowsXdgConfigHomeThenHome) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
  setenv("HOME", "/home/u", 1);
  // A relative value is used as it stands, not refused or made absolute.
  setenv("XDG_CONFIG_HOME", "rel/cfg", 1);
  EXPECT_EQ(vault::vault_dir(), fs::path("rel/cfg/ai.corvane.quillon"));
  // Set but empty counts as unset, so HOME decides.
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(vault::vault_dir(), fs::path("/home/u/.config/ai.corvane.quillon"));
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_EQ(vault::vault_dir(), fs::path(".config/ai.corvane.quillon"));
  // A variable that was unset at the start needs no step here, as the unsetenv calls above already
  // left it that way.
  if (old_xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace

namespace {

// Sign-out's pass over the legacy file: the keys go, and a file that cannot be
// read goes whole, since it may still hold a token nobody can find in it.
TEST(LegacyFilePurge, RemovesTheKeysOrAFileThatCannotBeRead) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> plant;
    bool file_remains;
    std::optional<std::string> reason;  // why the file was removed whole
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"missing", [](const fs::path&) {}, false, std::nullopt, std::nullopt},
      {"readable", [](const fs::path& f) { write_file(f, kTwoEntries); }, true, std::nullopt,
       std::nullopt},
      {"only the purged key",
       [](const fs::path& f) { write_file(f, R"({"https://a.example/":{"bearer_token":"t"}})"); },
       false, std::nullopt, std::nullopt},
      {"cut short", [](const fs::path& f) { write_file(f, R"({"https://a.example/":{"bearer_t)"); },
       false, "is not valid JSON", std::nullopt},
      {"a key twice",
       [](const fs::path& f) {
         write_file(f, R"({"https://a.example/":{},"https://a.example/":{"bearer_token":"t"}})");
       },
       false, "given twice", std::nullopt},
      {"a named pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false,
       "is a named pipe", std::nullopt},
      {"a directory", [](const fs::path& f) { fs::create_directories(f / "x"); }, true,
       std::nullopt, "remove legacy credentials: Is a directory"},
  };
  // Opening a pipe that has no writer normally blocks, so the named pipe row would hang if purge
  // opened it like a plain file. The directory row shows that removal is not recursive: it ends in
  // an error and the directory stays.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path file = tmp.path / "credentials.json";
    c.plant(file);
    // No row's file has the key "absent", so asking for a missing key must not count as a failure.
    auto purged = vault::purge(tmp.path, {"https://a.example/", "absent"});
    if (c.error) {
      ASSERT_FALSE(purged.ok());
      EXPECT_EQ(purged.error(), *c.error);
    } else {
      ASSERT_TRUE(purged.ok()) << purged.error();
      // Success carries a text just when the file was removed whole; dropping single keys, or
      // finding no file, gives none.
      EXPECT_EQ(purged->has_value(), c.reason.has_value());
      if (c.reason && *purged) {
        EXPECT_NE((*purged)->find(*c.reason), std::string::npos) << **purged;
      }
    }
    // Looks at the directory entry itself, without following a link.
    EXPECT_EQ(fs::exists(fs::symlink_status(file)), c.file_remains);
    if (std::string(c.name) == "readable") {
      auto left = vault::read_map(tmp.path);
      EXPECT_EQ(left.size(), 1u);
      EXPECT_TRUE(left.count("https://b.example/"));
    }
  }
}

// Start-up and every other reader leave a file they cannot read as it is.
TEST(LegacyFilePurge, OnlySignOutRemovesAnUnreadableFile) {
  TempDir tmp;
  const std::string broken = R"({"coordinator-session:x":{"bearer_token":"cvs1_t")";
  write_file(tmp.path / "credentials.json", broken);
  // The same broken text gives an empty map here and an error from read_map_checked, so a caller
  // that must tell "empty" from "unreadable" needs the checked form.
  EXPECT_TRUE(vault::read_map(tmp.path).empty());
  auto checked = vault::read_map_checked(tmp.path);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(read_file(tmp.path / "credentials.json"), broken);
}

}  // namespace
