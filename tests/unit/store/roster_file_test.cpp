/*
 * Pins down how a roster snapshot lives in a directory: the exact bytes save_roster puts in
 * roster.json, and which files get_roster accepts. A snapshot comes back only to a caller naming
 * the base it was saved for, and a file that breaks the format reads as absent instead of raising
 * an error.
 */
#include <gtest/gtest.h>

#include "../../support/temp_dir.hpp"
#include "store/store.hpp"

namespace {

constexpr const char* kRoster =
    R"({"globalBase":"https://c.example","savedAt":99,"agents":[{"name":"ada","displayName":null,)"
    R"("url":"https://c.example/a/ada/","online":true,"lastSeen":1700000000.0,"version":null,)"
    R"("lifecycle":null}]})";

TEST(RosterFile, WritesCompactAndReadsBackForTheSameBaseOnly) {
  TempDir tmp;
  store::RosterSnapshot snap;
  snap.global_base = "https://c.example";
  snap.saved_at = 99;
  store::MyAgent ada;
  // The optional fields stay unset here; the expected text shows them written as explicit nulls,
  // not left out.
  ada.name = "ada";
  ada.url = "https://c.example/a/ada/";
  ada.online = true;
  ada.last_seen = 1700000000.0;
  snap.agents.push_back(ada);
  ASSERT_TRUE(store::save_roster(tmp.path, snap).ok());
  EXPECT_EQ(read_file(tmp.path / "roster.json"), kRoster);
  EXPECT_EQ(store::get_roster(tmp.path, "https://c.example"), snap);
  // Bases compare as exact strings: a trailing slash or a capital in the host already makes a
  // different one.
  EXPECT_FALSE(store::get_roster(tmp.path, "https://c.example/"));
  EXPECT_FALSE(store::get_roster(tmp.path, "https://C.example"));
}

TEST(RosterFile, UnusableFilesReadAsAbsent) {
  // In order: no agents list, a negative savedAt, a repeated name key, an agent without a name.
  const char* files[] = {
      R"({"globalBase":"https://c.example","savedAt":1})",
      R"({"globalBase":"https://c.example","savedAt":-1,"agents":[]})",
      R"({"globalBase":"https://c.example","savedAt":1,"agents":[{"name":"a","name":"b",)"
      R"("url":"u","online":true}]})",
      R"({"globalBase":"https://c.example","savedAt":1,"agents":[{"url":"u","online":true}]})",
  };
  for (const char* text : files) {
    TempDir tmp;
    write_file(tmp.path / "roster.json", text);
    EXPECT_FALSE(store::get_roster(tmp.path, "https://c.example")) << text;
  }
  TempDir tmp;
  // Key order and an unknown key are tolerated, and an empty agents list is still a roster.
  write_file(tmp.path / "roster.json",
             R"({"agents":[],"extra":1,"savedAt":1,"globalBase":"https://c.example"})");
  EXPECT_TRUE(store::get_roster(tmp.path, "https://c.example"));
  ASSERT_TRUE(store::clear_roster(tmp.path).ok());
  // Clearing again succeeds although the file is already gone.
  EXPECT_TRUE(store::clear_roster(tmp.path).ok());
  EXPECT_FALSE(store::get_roster(tmp.path, "https://c.example"));
}

}  // namespace
