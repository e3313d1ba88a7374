// What may sit in the configuration directory in place of the program's own
// files: a named pipe, a link to an endless device, a directory, a file far
// too large, nesting far too deep; and links planted where a write puts its
// temporary file. Every reader must come back at once with nothing and say
// why once; every writer must leave whatever a link points at untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "../../support/temp_dir.hpp"
#include "local_files/local_files.hpp"
#include "store/files.hpp"
#include "store/store.hpp"
#include "vault/legacy_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A read must take milliseconds; this only tells "came back" from "hangs".
constexpr auto kGenerous = 20s;

struct Reader {
  const char* file;
  std::size_t cap;
  // True when the read found something.
  std::function<bool(const fs::path& dir)> found;
};

std::vector<Reader> readers() {
  return {
      {"coordinator.json", store::files::kCoordinatorCap,
       [](const fs::path& d) { return store::get_coordinator(d).has_value(); }},
      {"roster.json", store::files::kRosterCap,
       [](const fs::path& d) { return store::get_roster(d, "https://c.example").has_value(); }},
      {"agents.json", store::files::kAgentsCap,
       [](const fs::path& d) { return !store::load(d).empty(); }},
      {"credentials.json", vault::kLegacyFileCap,
       [](const fs::path& d) { return !vault::read_map(d).empty(); }},
  };
}

// A text each reader would accept, so that only the hostile part can make it fail.
std::string good_text(const std::string& file) {
  if (file == "coordinator.json") return R"({"baseUrl":"https://c.example"})";
  if (file == "roster.json") return R"({"globalBase":"https://c.example","savedAt":1,"agents":[]})";
  if (file == "agents.json") return R"([{"url":"https://a.example","name":"a"}])";
  return R"({"k":{"bearer_token":"t"}})";
}

struct Hostile {
  const char* name;
  // Puts the hostile thing at `path`; the reason the report must give.
  std::function<void(const fs::path& path, std::size_t cap)> plant;
  const char* reason;
};

std::string nested(std::size_t depth, char open, char close, const std::string& inner) {
  return std::string(depth, open) + inner + std::string(depth, close);
}

std::vector<Hostile> hostiles() {
  return {
      {"named pipe",
       [](const fs::path& p, std::size_t) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "is a named pipe"},
      {"link to /dev/zero",
       [](const fs::path& p, std::size_t) { fs::create_symlink("/dev/zero", p); },
       "is a symbolic link"},
      {"directory", [](const fs::path& p, std::size_t) { fs::create_directories(p / "inside"); },
       "is a directory"},
      {"one byte over the cap",
       [](const fs::path& p, std::size_t cap) { write_file(p, std::string(cap + 1, ' ')); },
       "is larger than"},
      {"100,000 nested arrays",
       [](const fs::path& p, std::size_t) { write_file(p, nested(100000, '[', ']', "")); },
       "recursion limit exceeded"},
      {"100,000 nested objects",
       [](const fs::path& p, std::size_t) {
         std::string text;
         for (int i = 0; i < 100000; ++i) text += "{\"a\":";
         write_file(p, text + "0" + std::string(100000, '}'));
       },
       "recursion limit exceeded"},
      {"not UTF-8", [](const fs::path& p, std::size_t) { write_file(p, "\"\xff\""); },
       "is not UTF-8 text"},
  };
}

TEST(HostileFiles, EveryReaderComesBackWithNothingAndReportsWhyOnce) {
  for (const Reader& reader : readers()) {
    for (const Hostile& hostile : hostiles()) {
      SCOPED_TRACE(std::string(reader.file) + " as a " + hostile.name);
      TempDir tmp;
      const fs::path path = tmp.path / reader.file;
      (void)local_files::take_notices();
      hostile.plant(path, reader.cap);

      auto read = std::async(std::launch::async, [&] { return reader.found(tmp.path); });
      if (read.wait_for(kGenerous) != std::future_status::ready) {
        // Let a reader stuck on the pipe go before failing.
        int unblock = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        if (unblock >= 0) ::close(unblock);
        ADD_FAILURE() << "the read did not come back";
      }
      EXPECT_FALSE(read.get());
      EXPECT_FALSE(reader.found(tmp.path));  // a second read says nothing new

      auto notices = local_files::take_notices();
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_NE(notices[0].find(path.string()), std::string::npos) << notices[0];
      EXPECT_NE(notices[0].find(hostile.reason), std::string::npos) << notices[0];
      EXPECT_TRUE(fs::exists(fs::symlink_status(path)));  // left as it is
    }
  }
}

TEST(HostileFiles, AFileAtTheCapIsReadAndAMissingOneSaysNothing) {
  for (const Reader& reader : readers()) {
    SCOPED_TRACE(reader.file);
    TempDir tmp;
    (void)local_files::take_notices();
    EXPECT_FALSE(reader.found(tmp.path));
    std::string text = good_text(reader.file);
    text += std::string(reader.cap - text.size(), ' ');
    write_file(tmp.path / reader.file, text);
    EXPECT_TRUE(reader.found(tmp.path));
    EXPECT_TRUE(local_files::take_notices().empty());
  }
}

TEST(HostileFiles, ABrokenFileIsReportedAgainOnlyAfterItWasFine) {
  TempDir tmp;
  (void)local_files::take_notices();
  write_file(tmp.path / "coordinator.json", "{");
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(store::get_coordinator(tmp.path));
  ASSERT_TRUE(store::save_coordinator(tmp.path, {"https://c.example", {}, {}}).ok());
  EXPECT_TRUE(store::get_coordinator(tmp.path));
  write_file(tmp.path / "coordinator.json", "{");
  EXPECT_FALSE(store::get_coordinator(tmp.path));
  const std::string err = testing::internal::GetCapturedStderr();
  auto notices = local_files::take_notices();
  EXPECT_EQ(notices.size(), 2u);
  std::size_t lines = 0;
  for (std::size_t at = err.find("coordinator.json"); at != std::string::npos;
       at = err.find("coordinator.json", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << err;
}

struct Writer {
  const char* file;
  std::function<core::Status(const fs::path& dir)> write;
  fs::perms perms;  // of the written file
};

std::vector<Writer> writers() {
  const auto shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read;  // 0666 less the usual 022 mask
  return {
      {"coordinator.json",
       [](const fs::path& d) {
         return store::save_coordinator(d, {"https://c.example", {}, {}});
       },
       shared},
      {"roster.json",
       [](const fs::path& d) {
         return store::save_roster(d, {"https://c.example", 1, {}});
       },
       shared},
      {"agents.json",
       [](const fs::path& d) {
         return store::save_all(d, {{"u", "n"}});
       },
       shared},
      {"credentials.json",
       [](const fs::path& d) {
         vault::CredMap map;
         map["k"].bearer_token = "secret-token";
         return vault::write_map(d, map);
       },
       fs::perms::owner_read | fs::perms::owner_write},
  };
}

TEST(HostileFiles, WritersReplaceLinksAtBothNamesAndNeverFollowThem) {
  const mode_t mask = ::umask(022);
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.file);
    TempDir tmp;
    const fs::path dir = tmp.path / "cfg";
    fs::create_directories(dir);
    const fs::path victim = tmp.path / "victim";
    write_file(victim, "precious");
    const std::string name = writer.file;
    // The fixed temporary name older builds wrote through, and the target.
    fs::create_symlink(victim, dir / (name + ".tmp"));
    fs::create_symlink(victim, dir / name);

    ASSERT_TRUE(writer.write(dir).ok());
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name)));
    EXPECT_NE(read_file(dir / name), "precious");
    EXPECT_EQ(fs::symlink_status(dir / name).permissions() & fs::perms::all, writer.perms);
    // Nothing but the file itself is left in the folder.
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e.path().filename());
    EXPECT_EQ(entries, std::vector<std::string>{name});
  }
  ::umask(mask);
}

TEST(HostileFiles, LeftoversOfAKilledWriteGoAndAWriteStillRunningStays) {
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.file);
    TempDir tmp;
    const std::string name = writer.file;
    const fs::path stale = tmp.path / (name + ".tmp.00112233aabbccdd");
    const fs::path running = tmp.path / (name + ".tmp.44556677eeff0011");
    write_file(stale, "half");
    write_file(running, "half");
    const auto old = fs::file_time_type::clock::now() -
                     std::chrono::seconds(local_files::kStaleTemporarySeconds + 60);
    fs::last_write_time(stale, old);
    ASSERT_TRUE(writer.write(tmp.path).ok());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(running));
  }
}

// Sign-out removes coordinator.json and roster.json, and with them every
// temporary of theirs, however fresh: one of coordinator.json holds the
// email. The saved agents stay, and so do their temporaries and foreign names.
TEST(HostileFiles, SignOutRemovesEveryTemporaryOfTheFilesItRemoves) {
  TempDir tmp;
  const std::vector<std::pair<std::string, bool>> entries = {
      {"coordinator.json", true},
      {"coordinator.json.tmp.00112233aabbccdd", true},
      {"coordinator.json.tmp", true},
      {"roster.json.tmp.44556677eeff0011", true},
      {"agents.json.tmp.00112233aabbccdd", false},
      {"notes.json.tmp.00112233aabbccdd", false},
  };
  for (const auto& [name, gone] : entries)
    write_file(tmp.path / name, R"({"email":"ada@example.com"})");
  EXPECT_TRUE(store::clear_everything(tmp.path).empty());
  for (const auto& [name, gone] : entries) EXPECT_EQ(fs::exists(tmp.path / name), !gone) << name;
}

}  // namespace
