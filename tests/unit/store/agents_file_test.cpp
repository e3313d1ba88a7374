/*
 * Exercises the saved-agent list in agents.json: updating and removing entries, coping with a
 * damaged file, and pruning by stored credentials. Each test works in a TempDir of its own, so no
 * files pass between tests. Most check what load returns; where the format or the absence of a
 * write matters, they compare the exact file bytes. PruneTest adds a vault over an in-memory
 * keyring whose contents and failures the tests set directly.
 */
#include <gtest/gtest.h>

#include <thread>

#include "../../support/temp_dir.hpp"
#include "store/store.hpp"
#include "vault/memory_keyring.hpp"

namespace {

namespace fs = std::filesystem;
using store::SavedAgent;
using List = std::vector<SavedAgent>;

TEST(AgentsFile, EmptyListIsWrittenAsBrackets) {
  TempDir tmp;
  ASSERT_TRUE(store::save_all(tmp.path, {}).ok());
  EXPECT_EQ(read_file(tmp.path / "agents.json"), "[]");
  EXPECT_EQ(store::load(tmp.path), List{});
}

TEST(AgentsFile, UpsertRenamesInPlaceOrAppends) {
  TempDir tmp;
  ASSERT_TRUE(store::upsert(tmp.path, {"https://a/", "A"}).ok());
  ASSERT_TRUE(store::upsert(tmp.path, {"https://b/", "B"}).ok());
  auto list = store::upsert(tmp.path, {"https://a/", "A2"});
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list, (List{{"https://a/", "A2"}, {"https://b/", "B"}}));
  EXPECT_EQ(read_file(tmp.path / "agents.json"), R"([
  {
    "url": "https://a/",
    "name": "A2"
  },
  {
    "url": "https://b/",
    "name": "B"
  }
])");
}

TEST(AgentsFile, RemoveDropsEveryMatchAndAlwaysWrites) {
  TempDir tmp;
  // With no file and no match, the removal still succeeds and writes an empty list.
  auto none = store::remove(tmp.path, "https://x/");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(read_file(tmp.path / "agents.json"), "[]");

  ASSERT_TRUE(
      store::save_all(tmp.path, {{"https://a/", "1"}, {"https://b/", "2"}, {"https://a/", "3"}})
          .ok());
  auto list = store::remove(tmp.path, "https://a/");
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list, (List{{"https://b/", "2"}}));
  EXPECT_EQ(store::load(tmp.path), *list);
}

// The bad texts are a missing name, a repeated url, an object in place of the array, and trailing
// text. Loading gives an empty list and leaves the file alone; the upsert then starts from that
// empty list, so the valid entry A is gone as well. An unknown key and a different key order are
// accepted.
TEST(AgentsFile, OneBadElementMakesTheFileUnusableAndTheNextWriteReplacesIt) {
  const char* files[] = {
      R"([{"url":"https://a/","name":"A"},{"url":"https://b/"}])",
      R"([{"url":"https://a/","name":"A","url":"https://c/"}])",
      R"({"url":"https://a/","name":"A"})",
      R"([{"url":"https://a/","name":"A"}])"
      "\n]",
  };
  for (const char* text : files) {
    TempDir tmp;
    write_file(tmp.path / "agents.json", text);
    EXPECT_EQ(store::load(tmp.path), List{}) << text;
    EXPECT_EQ(read_file(tmp.path / "agents.json"), text);
    ASSERT_TRUE(store::upsert(tmp.path, {"https://n/", "N"}).ok());
    EXPECT_EQ(store::load(tmp.path), (List{{"https://n/", "N"}}));
  }
  TempDir tmp;
  write_file(tmp.path / "agents.json", R"([{"name":"A","icon":"x","url":"https://a/"}])");
  EXPECT_EQ(store::load(tmp.path), (List{{"https://a/", "A"}}));
}

TEST(AgentsFile, AnInterruptedWriteLeavesTheSavedAgentsReadable) {
  TempDir tmp;
  ASSERT_TRUE(store::save_all(tmp.path, {{"https://a/", "A"}}).ok());
  // Stands for a write cut off before its rename; load must not pick it up.
  write_file(tmp.path / "agents.json.tmp", R"([{"url":"https://a/","na)");
  EXPECT_EQ(store::load(tmp.path), (List{{"https://a/", "A"}}));
}

// An upsert has to carry over the entries already in the file, so two threads starting from the
// same list would lose one. The URLs are distinct, which makes a loss show in the count: 8 threads
// times 10 URLs must give 80.
TEST(AgentsFile, ConcurrentUpsertsKeepEveryAgent) {
  TempDir tmp;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string url = "https://" + std::to_string(t) + "/" + std::to_string(i);
        ASSERT_TRUE(store::upsert(tmp.path, {url, url}).ok());
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(store::load(tmp.path).size(), 80u);
}

class PruneTest : public ::testing::Test {
 protected:
  TempDir tmp;
  vault::MemoryKeyring keyring;
  // Members are initialised in declaration order, so keyring has to stand before vault.
  vault::Vault vault{keyring, [this] { return tmp.path / "vault"; }};
  const std::vector<std::string> prefixes{"https://c.example/a/",
                                          "https://cell.example/v1/cells/proxy/a/"};
};

// An empty bearer_token still counts as a credential, issued_at alone does not. An entry whose
// token has the wrong type keeps its agent too. C.example stays as an outsider because the prefix
// comparison is case-sensitive.
TEST_F(PruneTest, KeepsOutsidersAndFirstPartyAgentsWithCredentials) {
  keyring.items["https://c.example/a/has-token/"] = R"({"bearer_token":""})";
  keyring.items["https://c.example/a/has-client/"] = R"({"client_id":"id"})";
  keyring.items["https://c.example/a/only-issued/"] = R"({"issued_at":5})";
  keyring.items["https://cell.example/v1/cells/proxy/a/broken/"] = R"({"bearer_token":1})";
  const List all{{"https://other.example/", "outside"},
                 {"https://c.example/a/has-token/", "t"},
                 {"https://c.example/a/has-client/", "c"},
                 {"https://c.example/a/only-issued/", "i"},
                 {"https://c.example/a/nothing/", "n"},
                 {"https://C.example/a/case/", "case"},
                 {"https://cell.example/v1/cells/proxy/a/broken/", "broken"}};
  ASSERT_TRUE(store::save_all(tmp.path, all).ok());
  const List expected{{"https://other.example/", "outside"},
                      {"https://c.example/a/has-token/", "t"},
                      {"https://c.example/a/has-client/", "c"},
                      {"https://C.example/a/case/", "case"},
                      {"https://cell.example/v1/cells/proxy/a/broken/", "broken"}};
  EXPECT_EQ(store::prune_first_party(tmp.path, prefixes, vault), expected);
  EXPECT_EQ(store::load(tmp.path), expected);
}

// A keyring that cannot be read is not taken as one without credentials; otherwise an outage would
// drop saved agents.
TEST_F(PruneTest, AKeyringFailureKeepsTheAgent) {
  ASSERT_TRUE(store::save_all(tmp.path, {{"https://c.example/a/x/", "x"}}).ok());
  keyring.fail_read = "The name is not activatable";
  EXPECT_EQ(store::prune_first_party(tmp.path, prefixes, vault),
            (List{{"https://c.example/a/x/", "x"}}));
  EXPECT_EQ(store::load(tmp.path).size(), 1u);
}

TEST_F(PruneTest, NothingDroppedMeansNothingWritten) {
  // A rewrite would come out indented over several lines, so unchanged compact text shows that
  // nothing was written. The agent is kept first because no prefix matches, then because it has
  // credentials.
  const std::string compact = R"([{"url":"https://c.example/a/x/","name":"x"}])";
  write_file(tmp.path / "agents.json", compact);
  EXPECT_EQ(store::prune_first_party(tmp.path, {}, vault).size(), 1u);
  keyring.items["https://c.example/a/x/"] = R"({"client_secret":"s"})";
  EXPECT_EQ(store::prune_first_party(tmp.path, prefixes, vault).size(), 1u);
  EXPECT_EQ(read_file(tmp.path / "agents.json"), compact);
}

}  // namespace
