/*
 * Checks three things around dropped files: the grants recorded for each window, the sweep of old
 * drop folders, and the counters that limit remote drops. The grant tests record a drop and look
 * it up again by window label and time. The sweep tests build real folders and links, then compare
 * what is left. Times are passed in as arguments, so ages and expiry are reached without waiting.
 * The counter tests make many calls on one RemoteDrops, because a result depends on what was
 * counted before.
 */
#include "desktop_files/drops.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "../../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using desktop_files::Clock;

// Gives the log's lines without their time stamps, so they can be compared as fixed text. The cut
// falls behind "+00:00:00 ", the ten characters that end each stamp.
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
  // The earlier drop is just five seconds old at the time of the lookup, so it can only be gone
  // because the second replaced it, not because it expired.
  desktop_files::record_drop(grants, logs, "desktop-1", {dir.path / "old"},
                             now - std::chrono::seconds(5));
  desktop_files::record_drop(grants, logs, "desktop-1", {a, dir.path / "gone"}, now);
  auto g = grants.current("desktop-1", now);
  ASSERT_TRUE(g);
  // Roots are stored in canonical form, so the expected path is resolved too; the temporary folder
  // may itself lie behind a link.
  EXPECT_EQ(g->roots, std::vector<fs::path>{fs::canonical(a)});
  EXPECT_EQ(log_lines(logs), (std::vector<std::string>{
                                 "grant window=desktop-1 unreadable kind=NotFound os=2",
                                 "grant window=desktop-1 dropped=1 readable=0",
                                 "grant window=desktop-1 unreadable kind=NotFound os=2",
                                 "grant window=desktop-1 dropped=2 readable=1",
                             }));
}

// A grant with no roots is not the same as no grant. If an unreadable drop were ignored, the
// window would keep its access to the files dropped before it. Passing nullopt for the log folder
// records the drop without logging.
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
  // The end is exclusive: 1,799 seconds after the drop the grant holds, and at exactly 1,800 it is
  // gone.
  EXPECT_TRUE(grants.current("main", t0 + std::chrono::seconds(1799)));
  EXPECT_FALSE(grants.current("main", t0 + std::chrono::seconds(1800)));
  EXPECT_FALSE(grants.current("desktop-2", t0));
}

// The link itself exists, but no canonical path can be made from it, so the drop is recorded with
// no roots.
TEST(RecordDrop, ADanglingLinkResolvesNowhereAndIsNotGranted) {
  TempDir dir;
  fs::create_symlink(dir.path / "nothing", dir.path / "dangling");
  desktop_files::DropGrants grants;
  auto now = Clock::now();
  desktop_files::record_drop(grants, std::nullopt, "main", {dir.path / "dangling"}, now);
  EXPECT_TRUE(grants.current("main", now)->roots.empty());
}

// The age of an entry is its own modification time, read without following a link.
void set_mtime(const fs::path& p, std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto since = t.time_since_epoch();
  timespec times[2];
  // timespec wants whole seconds and the rest apart. Keeping the nanoseconds matters, as one case
  // below is older than a day by a single millisecond.
  times[0].tv_sec = times[1].tv_sec = duration_cast<seconds>(since).count();
  times[0].tv_nsec = times[1].tv_nsec = duration_cast<nanoseconds>(since % seconds(1)).count();
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

TEST(Sweep, RemovesOnlyFoldersAndLinksOlderThanADay) {
  TempDir dir;
  using namespace std::chrono;
  const auto now = system_clock::now();
  // The time is set last, because creating "inner" inside the folder would make its modification
  // time new again.
  auto make = [&](const std::string& name, system_clock::duration age, bool folder) {
    auto p = dir.path / name;
    if (folder) {
      fs::create_directories(p / "inner");
      std::ofstream(p / "inner" / "f") << "x";
    } else {
      std::ofstream(p) << "x";
    }
    set_mtime(p, now - age);
    return p;
  };
  // Only an age strictly above 86,400 seconds counts as old: one millisecond more goes, exactly a
  // day stays.
  auto old_dir = make("old-dir", seconds(86'401), true);
  auto just_older = make("just-older", seconds(86'400) + milliseconds(1), true);
  auto exactly = make("exactly-a-day", seconds(86'400), true);
  auto old_file = make("old-file", seconds(90'000), false);
  auto fresh = make("fresh", seconds(86'399), true);
  // A time an hour ahead of the clock gives a negative age, which must not be taken for a very
  // large one.
  auto future = make("future", -seconds(3600), true);
  // An old link goes; what it points at stays.
  auto kept_target = make("fresh-target", seconds(10), true);
  fs::create_symlink(kept_target, dir.path / "old-link");
  set_mtime(dir.path / "old-link", now - seconds(90'000));
  set_mtime(kept_target, now - seconds(10));

  desktop_files::sweep_folder(dir.path, now);
  EXPECT_FALSE(fs::exists(old_dir));
  EXPECT_FALSE(fs::exists(just_older));
  EXPECT_TRUE(fs::exists(exactly / "inner" / "f"));
  EXPECT_TRUE(fs::exists(old_file));  // a plain file directly under the root stays
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(future));
  // is_symlink looks at the link itself, where exists would answer for its target.
  EXPECT_FALSE(fs::is_symlink(dir.path / "old-link"));
  EXPECT_TRUE(fs::exists(kept_target / "inner" / "f"));
  desktop_files::sweep_folder(dir.path / "missing", now);  // no folder: nothing happens
}

TEST(Sweep, AThousandOldDropsAllGoWithTheirContent) {
  TempDir dir;
  using namespace std::chrono;
  // The folders are made with the present time and the clock is moved ahead, so they are two days
  // old without setting a thousand times.
  const auto later = system_clock::now() + hours(48);  // the clock of a start-up two days on
  for (int i = 0; i < 1'000; ++i) {
    auto drop = dir.path / ("drop-" + std::to_string(i) + "-xxxxxxxx");
    fs::create_directories(drop / "a");
    std::ofstream(drop / "a" / "f.txt") << i;
  }
  auto young = dir.path / "young-drop";
  fs::create_directories(young);
  // Measured against the moved clock this folder is one hour old, so it must be the one entry
  // left.
  set_mtime(young, later - hours(1));
  desktop_files::sweep_folder(dir.path, later);
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(dir.path)) left.push_back(e.path());
  EXPECT_EQ(left, std::vector<fs::path>{young});
}

TEST(Sweep, ALinkedCacheFolderIsNotTheCacheAndNothingInItGoes) {
  TempDir dir;
  using namespace std::chrono;
  // Everything made here is three days old by this clock, so age alone would let the sweep remove
  // it; only the refusal to enter a linked folder keeps it.
  const auto later = system_clock::now() + hours(72);
  // The user's own folder of three-day-old folders, and the cache folder
  // planted as a link to it.
  auto users = dir.path / "my-projects";
  fs::create_directories(users / "old-project");
  std::ofstream(users / "old-project" / "notes.txt") << "mine";
  fs::create_symlink(users, dir.path / "remote-drops");
  desktop_files::sweep_folder(dir.path / "remote-drops", later);
  EXPECT_EQ(read_file(users / "old-project" / "notes.txt"), "mine");
  // Spelled with a trailing "/", the link would be followed by a plain open.
  desktop_files::sweep_folder((dir.path / "remote-drops").string() + "/", later);
  EXPECT_EQ(read_file(users / "old-project" / "notes.txt"), "mine");
  // A link inside a real cache folder is removed itself; its target stays.
  auto cache = dir.path / "cache";
  fs::create_directories(cache / "old-drop");
  // Removing the old drop means going through its content, and that walk must unlink this entry
  // without stepping into the folder behind it.
  fs::create_directory_symlink(users, cache / "old-drop" / "inner-link");
  set_mtime(cache / "old-drop", later - hours(48));
  desktop_files::sweep_folder(cache, later);
  EXPECT_FALSE(fs::exists(cache / "old-drop"));
  EXPECT_EQ(read_file(users / "old-project" / "notes.txt"), "mine");
}

TEST(Sweep, AFolderSomeoneElseOwnsIsNotSwept) {
  TempDir dir;
  using namespace std::chrono;
  // The inner folder is old enough to go, and a run able to change owners could also delete it, so
  // its survival comes from the owner check.
  const auto later = system_clock::now() + hours(72);
  auto theirs = dir.path / "remote-drops";
  fs::create_directories(theirs / "old-folder");
  // Only a privileged run can give the folder away.
  if (::chown(theirs.c_str(), 65'534, 65'534) != 0) GTEST_SKIP() << "cannot change owners here";
  desktop_files::sweep_folder(theirs, later);
  EXPECT_TRUE(fs::exists(theirs / "old-folder"));
}

TEST(RemoteDrops, AllDropsTogetherHaveALimitTooWhateverTheirIds) {
  using desktop_files::RemoteDrops;
  RemoteDrops drops;
  // Four drops each at their own byte limit fill the total.
  for (const char* id : {"drop-aaaa", "drop-bbbb", "drop-cccc", "drop-dddd"})
    ASSERT_TRUE(drops.count(id, RemoteDrops::kMaxBytes, true)) << id;
  // The total limit is exactly four times the limit of one drop, so new ids cannot be used to get
  // round it.
  EXPECT_EQ(drops.total.bytes, RemoteDrops::kMaxTotalBytes);
  EXPECT_FALSE(drops.count("drop-eeee", 1, true));
  EXPECT_EQ(drops.total.bytes, RemoteDrops::kMaxTotalBytes);  // what was refused is not in it
  EXPECT_TRUE(drops.count("drop-eeee", 0, false));            // a chunk of nothing still fits
  RemoteDrops items;
  // Even drops are filled with files and odd ones with folders, each up to kMaxFiles. Both kinds
  // add to the same item total, which four full drops reach exactly.
  for (int d = 0; d < 4; ++d)
    for (std::uint64_t i = 0; i < RemoteDrops::kMaxFiles; ++i)
      ASSERT_TRUE(d % 2 ? items.count_folder("drop-" + std::to_string(d) + "xxxx")
                        : items.count("drop-" + std::to_string(d) + "xxxx", 0, true));
  EXPECT_EQ(items.total.items(), RemoteDrops::kMaxTotalItems);
  EXPECT_FALSE(items.count("drop-new-one", 0, true));
  EXPECT_FALSE(items.count_folder("drop-new-two"));
  EXPECT_EQ(items.total.items(), RemoteDrops::kMaxTotalItems);
  // A drop's own limit counts folders and files together.
  EXPECT_FALSE(items.count_folder("drop-0xxxx"));
}

// In a drop's own counters a refused call stays counted, unlike in the total. Once over its limit,
// a drop is therefore refused for every later chunk, even one of zero bytes.
TEST(RemoteDrops, LimitsCountPerDropAndStayCountedAfterARefusal) {
  desktop_files::RemoteDrops drops;
  for (int i = 0; i < 5'000; ++i) ASSERT_TRUE(drops.count("drop-aaaa", 1, true));
  EXPECT_FALSE(drops.count("drop-aaaa", 0, true));             // the 5,001st file
  EXPECT_FALSE(drops.count("drop-aaaa", 0, false));            // and every chunk after it
  EXPECT_TRUE(drops.count("drop-bbbb", 2'147'483'648, true));  // exactly 2^31 bytes
  EXPECT_FALSE(drops.count("drop-bbbb", 1, false));
  // The refused byte is included: 2^31 + 1.
  EXPECT_EQ(drops.by_id["drop-bbbb"].bytes, 2'147'483'649u);
}

}  // namespace
