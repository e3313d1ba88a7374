// The roster fetch against the fake coordinator, and the saved roster the
// page gets, against the real keyring.
#include <gtest/gtest.h>

#include <string>

#include "../coordinator/fixture.hpp"
#include "coordinator/http.hpp"
#include "coordinator/roster.hpp"
#include "coordinator/sessions.hpp"
#include "store/store.hpp"
#include "vault/vault.hpp"

namespace {

using fixture::J;
using fixture::Peer;

// Base for the fetch tests. They share one fake peer, so each test starts by clearing what the one
// before it scripted and recorded.
class ListAgents : public ::testing::Test {
 protected:
  void SetUp() override {
    coordinator::Timeouts t;
    t.request = std::chrono::milliseconds(3000);
    coordinator::set_timeouts(t);
    c().reset();
  }
  static Peer& c() { return Peer::coordinator(); }
  // Takes the rule by value, so adding the method and path leaves the caller's table entry
  // unchanged.
  void answer(J rule) {
    rule["method"] = "GET";
    rule["path"] = "/me/agents";
    c().script(rule);
  }
};

TEST_F(ListAgents, SendsTheBearerOnceAndConvertsUnderTheFetchBase) {
  // The array mixes a full element whose URL points elsewhere, a second one with the same name,
  // and a bare number. All three must come back, in order.
  answer({{"body",
           {{"agents",
             {{{"name", "scout"}, {"url", "https://elsewhere.example/"}, {"online", true}},
              {{"name", "scout"}},
              42}}}}});
  auto agents = coordinator::list_agents(c().base(), "cvs1_roster");
  ASSERT_TRUE(agents.ok()) << agents.error();
  ASSERT_EQ(agents->size(), 3u);
  EXPECT_EQ((*agents)[0].url, c().base() + "/a/scout/");
  EXPECT_TRUE((*agents)[0].online);
  EXPECT_EQ((*agents)[1].name, "scout");
  // The number 42 has no name, so its URL is the base plus "/a/", an empty segment and "/".
  EXPECT_EQ((*agents)[2].url, c().base() + "/a//");

  auto seen = c().requests();
  // Guards the indexing below and shows that one call makes one request.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["path"], "/me/agents");
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer cvs1_roster");
}

// No rule is scripted here, so the fake's built-in handling of the path answers.
TEST_F(ListAgents, TheFakesOwnRosterIsEmptyAndWantsABearer) {
  auto agents = coordinator::list_agents(c().base(), "cvs1_roster");
  ASSERT_TRUE(agents.ok()) << agents.error();
  EXPECT_TRUE(agents->empty());
  // An empty token ends in the same text as the scripted 401 in the next test.
  auto refused = coordinator::list_agents(c().base(), "");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "session expired — sign in again");
}

// A 401 becomes a fixed sentence for the user. Other error statuses give the path, code and reason
// phrase, and the detail from the body ("boom") does not appear. A well-formed answer without an
// agents array is a success with an empty roster.
TEST_F(ListAgents, FailuresAndTheirTexts) {
  struct Case {
    const char* what;
    J rule;
    const char* error;  // empty: an empty roster
  } cases[] = {
      {"401",
       {{"status", 401}, {"body", {{"detail", "expired"}}}},
       "session expired — sign in again"},
      {"403", {{"status", 403}}, "/me/agents returned 403 Forbidden"},
      {"500",
       {{"status", 500}, {"body", {{"detail", "boom"}}}},
       "/me/agents returned 500 Internal Server Error"},
      {"not JSON", {{"body", "<html>"}}, "error decoding response body"},
      {"agents an object", {{"body", {{"agents", {{"name", "x"}}}}}}, ""},
      {"no agents", {{"body", J::object()}}, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Clears the previous case's rule and its recorded request. Without this the count at the end
    // of the loop would grow with each case.
    c().reset();
    answer(k.rule);
    auto got = coordinator::list_agents(c().base(), "cvs1_roster");
    // Tests the first character: an empty text marks the cases that must succeed.
    if (*k.error) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), k.error);
    } else {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_TRUE(got->empty());
    }
    EXPECT_EQ(c().requests().size(), 1u);  // one attempt, no retry
  }
}

TEST_F(ListAgents, AnUnreachableCoordinator) {
  // A port that was just free: nothing listens there.
  auto got = coordinator::list_agents("http://127.0.0.1:9", "cvs1_roster");
  ASSERT_FALSE(got.ok());
  // rfind with start 0 is a starts-with test. Only the prefix is fixed, since the rest describes
  // the connection failure and may differ between systems.
  EXPECT_EQ(got.error().rfind("list agents: ", 0), 0u) << got.error();
}

// Sets up a saved coordinator and a roster file for the same base, but no session. Each test then
// changes the one part it is about.
class CachedMyAgents : public fixture::KeyringTest {
 protected:
  void SetUp() override {
    KeyringTest::SetUp();
    // A skip raised in the base SetUp returns only from that function, so it has to be checked
    // here before any files are written.
    if (IsSkipped()) return;
    // cached_my_agents is given only the directory, so the base has to be on disk before it is
    // called.
    ASSERT_TRUE(store::save_coordinator(dir_, {kBase, std::nullopt, std::nullopt}).ok());
    snapshot_.global_base = kBase;
    snapshot_.saved_at = 1700000000;
    store::MyAgent a;
    a.name = "scout";
    a.url = std::string(kBase) + "/a/scout/";
    snapshot_.agents = {a};
    ASSERT_TRUE(store::save_roster(dir_, snapshot_).ok());
  }
  // The session goes into the real keyring, which outlives the test, so it is removed here. The
  // result is ignored because a test may have stored none.
  void TearDown() override {
    if (IsSkipped()) return;
    (void)vault::backend::forget(coordinator::global_session_key(kBase));
  }
  static constexpr const char* kBase = "https://roster.example";
  store::RosterSnapshot snapshot_;
};

// The key is removed first so that an entry left by an earlier run cannot count as a session.
// Being signed out is not an error: the call succeeds with JSON null, although SetUp has saved a
// matching roster.
TEST_F(CachedMyAgents, NullWithoutASessionWhateverTheFileHolds) {
  (void)vault::backend::forget(coordinator::global_session_key(kBase));
  auto got = coordinator::cached_my_agents(dir_);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_TRUE(got->is_null());
}

TEST_F(CachedMyAgents, TheSnapshotOfTheSignedInBase) {
  auto saved = coordinator::save_session(kBase, "cvs1_cached");
  ASSERT_TRUE(saved.ok()) << saved.error();
  auto got = coordinator::cached_my_agents(dir_);
  ASSERT_TRUE(got.ok()) << got.error();
  // The page gets the whole snapshot in the file's form, base and save time included, and not just
  // the agents.
  EXPECT_EQ(got->dump(), store::to_json(snapshot_).dump());
}

// The session stays valid throughout, so each null comes from the file alone. Every step replaces
// or removes the file left by the step before.
TEST_F(CachedMyAgents, NullForARosterOfAnotherBaseOrAnUnreadableFile) {
  auto saved = coordinator::save_session(kBase, "cvs1_cached");
  ASSERT_TRUE(saved.ok()) << saved.error();
  snapshot_.global_base = "https://other.example";
  ASSERT_TRUE(store::save_roster(dir_, snapshot_).ok());
  auto other = coordinator::cached_my_agents(dir_);
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_TRUE(other->is_null());

  // The base matches the session here, so a foreign base cannot explain the null. The row is the
  // problem: it has the name key twice.
  write_file(dir_ / "roster.json",
             R"({"globalBase":"https://roster.example","savedAt":1,"agents":[)"
             R"({"name":"a","name":"b","url":"u","online":false}]})");
  auto broken = coordinator::cached_my_agents(dir_);
  ASSERT_TRUE(broken.ok()) << broken.error();
  EXPECT_TRUE(broken->is_null());

  // A missing file is handled like an unreadable one, with null and no error.
  std::filesystem::remove(dir_ / "roster.json");
  auto missing = coordinator::cached_my_agents(dir_);
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_TRUE(missing->is_null());
}

}  // namespace
