// Start-up's sweep of the temporaries killed writes left beside the
// program's own files: the stale ones of every owned file go, wherever the
// file lives; a write that may still run, the files themselves and anything
// of a foreign name stay.
#include "app/leftovers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "../../support/temp_dir.hpp"
#include "local_files/local_files.hpp"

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

  app::sweep_leftover_temporaries({config.path, vault.path, data.path});

  for (const auto& e : entries) EXPECT_EQ(fs::exists(e.folder->path / e.name), !e.gone) << e.name;
  EXPECT_TRUE(fs::is_directory(config.path / "roster.json.tmp.ffeeddccbbaa9988"));
}

}  // namespace
