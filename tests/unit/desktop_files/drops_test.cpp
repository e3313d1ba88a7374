#include "desktop_files/drops.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "../../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using desktop_files::Clock;

std::vector<std::string> log_lines(const fs::path& dir) {
  std::ifstream in(dir / "desktop-files.log");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    out.push_back(line.substr(line.find("+00:00:00 ") + 10));
  return out;
}

TEST(RecordDrop, KeepsReadablePathsLogsTheRestAndReplacesTheGrant) {
  TempDir dir;
  auto logs = dir.path / "logs";
  auto a = dir.file("a");
  desktop_files::DropGrants grants;
  auto now = Clock::now();
  desktop_files::record_drop(grants, logs, "desktop-1", {dir.path / "old"},
                             now - std::chrono::seconds(5));
  desktop_files::record_drop(grants, logs, "desktop-1", {a, dir.path / "gone"}, now);
  auto g = grants.current("desktop-1", now);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->roots, std::vector<fs::path>{fs::canonical(a)});
  EXPECT_EQ(log_lines(logs), (std::vector<std::string>{
                                 "grant window=desktop-1 unreadable kind=NotFound os=2",
                                 "grant window=desktop-1 dropped=1 readable=0",
                                 "grant window=desktop-1 unreadable kind=NotFound os=2",
                                 "grant window=desktop-1 dropped=2 readable=1",
                             }));
}

TEST(RecordDrop, ADropWithNothingReadableStillReplacesTheGrant) {
  TempDir dir;
  desktop_files::DropGrants grants;
  auto now = Clock::now();
  desktop_files::record_drop(grants, std::nullopt, "main", {dir.file("a")}, now);
  desktop_files::record_drop(grants, std::nullopt, "main", {dir.path / "missing"}, now);
  auto g = grants.current("main", now);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->roots.empty());
}

TEST(RecordDrop, AGrantCountsForThirtyMinutesPerWindow) {
  TempDir dir;
  desktop_files::DropGrants grants;
  auto t0 = Clock::now();
  desktop_files::record_drop(grants, std::nullopt, "main", {dir.file("a")}, t0);
  EXPECT_TRUE(grants.current("main", t0 + std::chrono::seconds(1799)));
  EXPECT_FALSE(grants.current("main", t0 + std::chrono::seconds(1800)));
  EXPECT_FALSE(grants.current("desktop-2", t0));
}

TEST(RecordDrop, ADanglingLinkResolvesNowhereAndIsNotGranted) {
  TempDir dir;
  fs::create_symlink(dir.path / "nothing", dir.path / "dangling");
  desktop_files::DropGrants grants;
  auto now = Clock::now();
  desktop_files::record_drop(grants, std::nullopt, "main", {dir.path / "dangling"}, now);
  EXPECT_TRUE(grants.current("main", now)->roots.empty());
}

TEST(Sweep, RemovesOnlyEntriesOlderThanADay) {
  TempDir dir;
  auto now = fs::file_time_type::clock::now();
  auto make = [&](const std::string& name, std::chrono::seconds age, bool folder) {
    auto p = dir.path / name;
    if (folder) {
      fs::create_directories(p / "inner");
      std::ofstream(p / "inner" / "f") << "x";
    } else {
      std::ofstream(p) << "x";
    }
    fs::last_write_time(p, now - age);
    return p;
  };
  auto old_dir = make("old-dir", std::chrono::seconds(86'401), true);
  auto old_file = make("old-file", std::chrono::seconds(90'000), false);
  auto fresh = make("fresh", std::chrono::seconds(86'399), true);
  auto future = make("future", -std::chrono::seconds(3600), false);
  desktop_files::sweep_folder(dir.path, now);
  EXPECT_FALSE(fs::exists(old_dir));
  EXPECT_FALSE(fs::exists(old_file));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(future));
  desktop_files::sweep_folder(dir.path / "missing", now);  // no folder: nothing happens
}

}  // namespace
