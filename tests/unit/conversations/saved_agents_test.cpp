// The saved-agent list and its credentials: first-party pruning, reading
// credentials back, and forgetting an agent.
#include "conversations/saved_agents.hpp"

#include <gtest/gtest.h>

#include "../coordinator/fixture.hpp"
#include "support.hpp"

namespace {

using store::SavedAgent;

// Runs the saved-agent functions against agents.json in a temporary directory and a vault held in
// memory. The tests seed either store, call into conversations, then compare the returned value
// with what the stores hold afterwards. The two stores are joined only by the URL text, so an
// entry may have no credentials and a vault record may outlive its entry.
class SavedAgents : public ::testing::Test {
 protected:
  conversations::AgentOptions options() { return conv_test::quick_options(&vault_.vault); }
  // A failed ASSERT here returns from the helper only; the calling test runs on with whatever list
  // is on disk.
  void save(std::vector<SavedAgent> list) { ASSERT_TRUE(store::save_all(dir_.path, list).ok()); }
  void store_creds(const std::string& url, vault::StoredCreds creds) {
    ASSERT_TRUE(vault_.vault.save(url, creds).ok());
  }
  // The raw text, because a parsed comparison could not tell a rewritten file from an untouched
  // one.
  std::string file() { return read_file(dir_.path / "agents.json"); }

  TempDir dir_;
  conv_test::MemoryVault vault_;
};

TEST_F(SavedAgents, PrefixesIgnoreClosingSlashesAndAddTheCachedCellRoute) {
  using V = std::vector<std::string>;
  // No coordinator is saved yet, so both spellings of the base give just the two prefixes derived
  // from it.
  for (const char* base : {"https://c.example", "https://c.example///"})
    EXPECT_EQ(conversations::first_party_prefixes(dir_.path, base),
              (V{"https://c.example/a/", "https://c.example/v1/cells/proxy/a/"}))
        << base;

  store::CachedCellRoute route;
  route.discovery = fixture::read(fixture::discovery(
      fixture::J::array({fixture::route("direct", "https://cell.example/t/", 1)})));
  route.selected_kind = "direct";
  route.selected_base_url = "https://cell.example/t//";
  ASSERT_TRUE(store::save_coordinator(dir_.path, {"https://c.example", std::nullopt, route}).ok());
  // The base was saved without a closing slash and is asked for with one; the cached route must
  // still be found.
  EXPECT_EQ(conversations::first_party_prefixes(dir_.path, "https://c.example/"),
            (V{"https://c.example/a/", "https://c.example/v1/cells/proxy/a/",
               "https://cell.example/t/a/"}));
}

TEST_F(SavedAgents, ListDropsFirstPartyEntriesWithoutCredentials) {
  const std::string base = "https://c.example";
  const std::vector<SavedAgent> all{
      {"https://elsewhere.example/a/bob", "Foreign"},  // not under a prefix
      {base + "/a/bob", "Bare"},                       // dropped
      {base + "/a/carol", "With id"},                  // kept: a client id is stored
      {base + "/v1/cells/proxy/a/dave", "Proxy"},      // dropped
      {base + "/a/erin", "Issued only"},               // dropped: no credential field
      {base + "/x/a/frank", "Not a gateway path"},
  };
  save(all);
  // The fields run bearer token, client id, client secret, issue time. Carol has a client id and
  // is kept; Erin has only the issue time 5, which does not count as a credential.
  store_creds(base + "/a/carol", {std::nullopt, "id", std::nullopt, std::nullopt});
  store_creds(base + "/a/erin", {std::nullopt, std::nullopt, std::nullopt, 5});
  // Survivors keep their original order: Foreign, With id and the non-gateway path.
  const std::vector<SavedAgent> kept{all[0], all[2], all[5]};
  EXPECT_EQ(conversations::list_saved_agents(dir_.path, base + "/", options()), kept);
  // Pruning also reaches the disk, so a later load sees the same three entries.
  EXPECT_EQ(store::load(dir_.path), kept);
  // The dropped agents' vault records stay where they are.
  EXPECT_TRUE(*vault_.vault.load(base + "/a/erin"));
}

TEST_F(SavedAgents, WithoutFirstPartyEntriesTheFileIsNotRewritten) {
  // Written by hand, compact: a rewrite would pretty-print it.
  write_file(dir_.path / "agents.json", R"([{"url":"https://x.example/","name":"X"}])");
  EXPECT_EQ(conversations::list_saved_agents(dir_.path, "https://c.example", options()),
            (std::vector<SavedAgent>{{"https://x.example/", "X"}}));
  EXPECT_EQ(file(), R"([{"url":"https://x.example/","name":"X"}])");
  // A missing file is an empty list.
  TempDir empty;
  EXPECT_TRUE(conversations::list_saved_agents(empty.path, "https://c.example", options()).empty());
}

TEST_F(SavedAgents, CredentialsAreGivenOnlyForSavedAgentUrls) {
  save({{"https://a.example/agent", "A"}, {"https://b.example/", "B"}});
  store_creds("https://a.example/agent", {"tok", std::nullopt, "sec", 9});
  // This record really is in the vault, so its refusal below must come from the list check and not
  // from a failed lookup.
  store_creds("coordinator-session:https://c.example", {"cvs1_secret", {}, {}, {}});

  auto a = conversations::load_saved_credentials(dir_.path, "https://a.example/agent", options());
  ASSERT_TRUE(a.ok()) << a.error();
  // Absent fields appear as null, and the issue time 9 is left out.
  EXPECT_EQ(a->dump(), R"({"bearerToken":"tok","clientId":null,"clientSecret":"sec"})");
  // A saved agent with no vault record is a success with three nulls, not an error.
  auto b = conversations::load_saved_credentials(dir_.path, "https://b.example/", options());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->dump(), R"({"bearerToken":null,"clientId":null,"clientSecret":null})");

  // Matching is by exact text: one closing slash added to A's URL or taken from B's is enough to
  // be refused.
  for (std::string refused : {"coordinator-session:https://c.example", "https://a.example/agent/",
                              "https://b.example", "https://unknown.example/"}) {
    auto r = conversations::load_saved_credentials(dir_.path, refused, options());
    ASSERT_FALSE(r.ok()) << refused;
    EXPECT_EQ(r.error(), conversations::kNotInSavedList);
  }
  // An unreadable keyring must surface as an error; nulls would look like an agent that has no
  // credentials.
  vault_.keyring.fail_read = "keyring unavailable";
  auto down =
      conversations::load_saved_credentials(dir_.path, "https://a.example/agent", options());
  ASSERT_FALSE(down.ok());
  EXPECT_NE(down.error().find("keyring unavailable"), std::string::npos) << down.error();
}

TEST_F(SavedAgents, ForgetRemovesTheCredentialsAndEveryEntryOfTheUrl) {
  const std::string url = "https://a.example/agent";
  // The URL is listed twice under different names, and one call must remove both entries.
  save({{url, "A"}, {"https://b.example/", "B"}, {url, "A again"}});
  store_creds(url, {"tok", {}, {}, {}});
  auto left = conversations::forget_agent(dir_.path, url, options());
  ASSERT_TRUE(left.ok()) << left.error();
  EXPECT_EQ(*left, (std::vector<SavedAgent>{{"https://b.example/", "B"}}));
  EXPECT_EQ(store::load(dir_.path), *left);
  // The load itself succeeds; the dereference gives the optional record, which must be empty.
  EXPECT_FALSE(*vault_.vault.load(url));

  // With its entry gone, the URL is refused like one that was never saved.
  auto again = conversations::forget_agent(dir_.path, url, options());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), conversations::kNotInSavedList);
}

TEST_F(SavedAgents, ForgetReportsCredentialsThatCouldNotBeRemoved) {
  const std::string url = "https://a.example/agent";
  save({{url, "A"}});
  store_creds(url, {"tok", {}, {}, {}});
  vault_.keyring.fail_erase = "keyring locked";
  auto r = conversations::forget_agent(dir_.path, url, options());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("keyring locked"), std::string::npos) << r.error();
  // Nothing claims success while the secret is still stored; the entry stays
  // so the user can try again.
  EXPECT_EQ(store::load(dir_.path), (std::vector<SavedAgent>{{url, "A"}}));
  // Once erasing works again, the same call succeeds, which relies on the entry having been kept.
  vault_.keyring.fail_erase.reset();
  EXPECT_TRUE(conversations::forget_agent(dir_.path, url, options()).ok());
}

}  // namespace
