// Start-up's sweep of the temporaries killed writes left beside the
// program's own files: the stale ones of every owned file go, wherever the
// file lives; a write that may still run, the files themselves and anything
// of a foreign name stay.
#include "app/leftovers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "../../support/temp_dir.hpp"
#include "local_files/local_files.hpp"
#include "recording/download.hpp"

namespace {

namespace fs = std::filesystem;

TEST(Leftovers, StartUpSweepsTheStaleTemporariesOfEveryOwnedFile) {
  TempDir config, vault, data;
  struct Entry {
    const TempDir* folder;
    std::string name;
    bool stale;
    bool gone;
  };
  const std::vector<Entry> entries = {
      {&config, "coordinator.json.tmp.00112233aabbccdd", true, true},
      {&config, "roster.json.tmp.00112233aabbccdd", true, true},
      {&config, "agents.json.tmp.00112233aabbccdd", true, true},
      {&config, "window-background.tmp.00112233aabbccdd", true, true},
      {&config, "coordinator.json.tmp", false, true},  // the fixed name nothing writes
      {&vault, "credentials.json.tmp.00112233aabbccdd", true, true},
      {&data, "signals.json.tmp.00112233aabbccdd", true, true},
      {&data, "signals_panic.json.tmp", true, true},
      // A write of this very moment may be running.
      {&config, "coordinator.json.tmp.44556677eeff0011", false, false},
      // The files themselves, and names the program does not own.
      {&config, "coordinator.json", true, false},
      {&config, "notes.json.tmp.00112233aabbccdd", true, false},
      {&config, "coordinator.json.tmpx", true, false},
      {&config, "coordinator.jsonx.tmp.00112233aabbccdd", true, false},
      {&vault, "signals.json.tmp.00112233aabbccdd", true, false},  // not in its folder
      {&data, "credentials.json.tmp.00112233aabbccdd", true, false},
  };
  const auto old = fs::file_time_type::clock::now() -
                   std::chrono::seconds(local_files::kStaleTemporarySeconds + 60);
  for (const auto& e : entries) {
    write_file(e.folder->path / e.name, R"({"email":"ada@example.com"})");
    if (e.stale) fs::last_write_time(e.folder->path / e.name, old);
  }
  // A directory under an owned temporary's name is never removed.
  fs::create_directory(config.path / "roster.json.tmp.ffeeddccbbaa9988");
  fs::last_write_time(config.path / "roster.json.tmp.ffeeddccbbaa9988", old);

  app::sweep_leftover_temporaries({config.path, vault.path, data.path, {}});

  for (const auto& e : entries) EXPECT_EQ(fs::exists(e.folder->path / e.name), !e.gone) << e.name;
  EXPECT_TRUE(fs::is_directory(config.path / "roster.json.tmp.ffeeddccbbaa9988"));
}

TEST(Leftovers, StartUpSweepsTheStagingFoldersOfKilledDownloads) {
  TempDir config, vault, data, cache, elsewhere;
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::string staging = "recording-export-" + uuid;
  struct Entry {
    std::string name;
    bool gone;
  };
  const std::vector<Entry> folders = {
      {staging, true},
      {"recording-export-7c9e6679-7425-40de-944b-e07fc1f90ae7", true},
      // Names of another shape, the program's or not.
      {"recording-export-0F8FAD5B-D9CB-469F-A165-70867728950E", false},
      {"recording-export-" + uuid + "x", false},
      {"recording-export-" + uuid.substr(1), false},
      {"recording-export-", false},
      {"export-" + uuid, false},
  };
  for (const auto& f : folders) write_file(cache.path / f.name / "transcript.md", "# Transcript");
  // A file under a staging name is no staging folder.
  const std::string file_name = "recording-export-6ba7b810-9dad-41d1-80b4-00c04fd430c8";
  write_file(cache.path / file_name, "not a folder");
  // A link under a staging name is left, and what it points to with it.
  const std::string link_name = "recording-export-6ba7b811-9dad-41d1-80b4-00c04fd430c8";
  write_file(elsewhere.path / "keep" / "transcript.md", "the user's");
  fs::create_directory_symlink(elsewhere.path / "keep", cache.path / link_name);
  // Another account's folder is not this program's to remove.
  const std::string foreign = "recording-export-6ba7b812-9dad-41d1-80b4-00c04fd430c8";
  write_file(cache.path / foreign / "transcript.md", "theirs");
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::chown((cache.path / foreign).c_str(), 65534, 65534), 0);
  }

  app::sweep_leftover_temporaries({config.path, vault.path, data.path, cache.path});

  for (const auto& f : folders) EXPECT_EQ(fs::exists(cache.path / f.name), !f.gone) << f.name;
  EXPECT_TRUE(fs::is_regular_file(cache.path / file_name));
  EXPECT_TRUE(fs::is_symlink(cache.path / link_name));
  EXPECT_TRUE(fs::exists(elsewhere.path / "keep" / "transcript.md"));
  if (as_root) {
    EXPECT_TRUE(fs::exists(cache.path / foreign / "transcript.md"));
  }
}

}  // namespace
