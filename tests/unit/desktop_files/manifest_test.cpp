// A window's drop as its page sees it: the manifest of what the grant covers
// and the slices read back, with the limits at their edges.
#include "desktop_files/manifest.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "../../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using desktop_files::build_manifest;
using desktop_files::clean_rel_path;
using desktop_files::Clock;
using desktop_files::read_slice;

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Folders get a trailing "/", so one comparison checks order, names and kind together.
std::vector<std::string> paths_of(const desktop_files::DropManifest& m) {
  std::vector<std::string> out;
  for (const auto& i : m.items) out.push_back(i.path + (i.dir ? "/" : ""));
  return out;
}

TEST(CleanRelPath, FollowsTheRule) {
  struct Case {
    std::string in;
    std::optional<std::string> want;
  };
  // A path is refused, not repaired: empty, "." and ".." components in the middle all give
  // nothing. Trailing slashes alone are cut off, and even then something must be left, so "/"
  // fails. The limit of 255 applies to a component.
  const std::vector<Case> cases = {
      {"a", "a"},
      {"a/b.txt", "a/b.txt"},
      {"a/b//", "a/b"},
      {"é/ü", "é/ü"},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"/a", std::nullopt},
      {"a\\b", std::nullopt},
      {"a//b", std::nullopt},
      {"a/./b", std::nullopt},
      {"a/../b", std::nullopt},
      {"..", std::nullopt},
      {"a\tb", std::nullopt},
      {"a\x7f", std::nullopt},
      {"a\xc2\x85", std::nullopt},  // C1 control
      {std::string(255, 'x'), std::string(255, 'x')},
      {std::string(256, 'x'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_rel_path(c.in), c.want) << c.in;
  std::string long_ok;
  // Twenty times 201 bytes is 4,020, and the 76 below bring it to 4,096. No component is near its
  // own limit, so the longer path fails for its full length alone.
  for (int i = 0; i < 20; ++i) long_ok += std::string(200, 'a') + "/";
  long_ok += std::string(76, 'b');  // 4,096 bytes in all
  EXPECT_EQ(clean_rel_path(long_ok), long_ok);
  EXPECT_EQ(clean_rel_path(long_ok + "b"), std::nullopt);
}

// Builds files below a temporary folder and turns them into a manifest for the window "main",
// logging into the same folder.
class Drop : public ::testing::Test {
 protected:
  fs::path make(const std::string& rel, const std::string& text = "x") {
    write_file(dir_.path / rel, text);
    return dir_.path / rel;
  }
  // Uses EXPECT because ASSERT cannot return from a function with a result. On failure the test
  // goes on with an empty manifest and fails at its own comparisons.
  desktop_files::DropManifest manifest(const std::vector<fs::path>& roots) {
    auto m = build_manifest(roots, "main", dir_.path / "logs");
    EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error());
    return m.ok() ? *m : desktop_files::DropManifest{};
  }
  TempDir dir_;
};

TEST_F(Drop, ListsFoldersBeforeTheirContentInByteOrder) {
  make("top/b.txt", "bb");
  make("top/a/z", "zzz");
  make("top/B", "1");
  make("top/a.txt", "");
  fs::create_directories(dir_.path / "top/empty");
  fs::create_symlink(dir_.path / "top/b.txt", dir_.path / "top/link");
  auto m = manifest({fs::canonical(dir_.path / "top")});
  // "B" comes before "a" by byte value. Siblings are sorted by name and not by full path: "a"
  // sorts before "a.txt", so "top/a/z" is listed ahead of "top/a.txt" although "." is a smaller
  // byte than "/".
  EXPECT_EQ(paths_of(m), (std::vector<std::string>{"top/", "top/B", "top/a/", "top/a/z",
                                                   "top/a.txt", "top/b.txt", "top/empty/"}));
  // 2 + 3 + 1 + 0 bytes; folders add nothing, nor does the link that was left out.
  EXPECT_EQ(m.total_bytes, 6u);
  EXPECT_EQ(m.skipped, 1u);  // the link inside
  // The ordered parser keeps the keys as written, where the plain one would sort them and hide a
  // change in their order.
  auto json = nlohmann::ordered_json::parse(desktop_files::to_json_text(m));
  EXPECT_EQ(json.begin().key(), "items");
  EXPECT_EQ(json["items"][1].dump(), R"({"path":"top/B","size":1,"dir":false,"source":")" +
                                         fs::canonical(dir_.path / "top/B").string() + R"("})");
  EXPECT_EQ(json["totalBytes"], 6);
  EXPECT_EQ(json["skipped"], 1);
}

TEST_F(Drop, SkipsTwinNamesBadNamesAndOddFiles) {
  auto first = make("one/same.txt", "1");
  auto second = make("two/same.txt", "22");
  auto bad = make("has\\slash", "3");
  auto inner_bad = make("folder/tab\there", "4");
  ASSERT_EQ(mkfifo((dir_.path / "pipe").c_str(), 0600), 0);
  // The two roots named "same.txt" would get the same path in the manifest, so the first one wins
  // and the second is skipped with its bytes. A name that clean_rel_path would refuse is skipped
  // alone, and the folder around it is still listed.
  auto m = manifest({first, second, bad, dir_.path / "folder", dir_.path / "pipe"});
  EXPECT_EQ(paths_of(m), (std::vector<std::string>{"same.txt", "folder/"}));
  EXPECT_EQ(m.skipped, 4u);  // the twin, the backslash, the tab inside, the pipe
  EXPECT_EQ(m.total_bytes, 1u);
}

TEST_F(Drop, NamesThatAreNoUtf8AreListedWithReplacementsAndCannotBeRead) {
  make(std::string("odd\xff.txt"), "abc");
  auto m = manifest({dir_.path});
  // The temporary folder itself and the odd file. The log folder lies under the same root but is
  // not listed, because the summary is written only after the walk.
  ASSERT_EQ(m.items.size(), 2u);
  const std::string name = dir_.path.filename().string();
  EXPECT_EQ(m.items[1].path, name + "/odd\xef\xbf\xbd.txt");
  EXPECT_NE(m.items[1].source.find("odd\xef\xbf\xbd.txt"), std::string::npos);
  // The replacement character has taken the place of the byte 0xff, so the source names no
  // existing file. It still lies under the granted root, which is why the answer is "unreadable"
  // and not "not_granted".
  auto read = read_slice({fs::canonical(dir_.path)}, m.items[1].source, 0, 10);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "unreadable");
}

TEST_F(Drop, AtMostFiveThousandItems) {
  fs::create_directories(dir_.path / "many");
  for (int i = 0; i < 4'999; ++i) make("many/f" + std::to_string(i), "");
  auto at_limit = build_manifest({dir_.path / "many"}, "main", std::nullopt);
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(at_limit->items.size(), 5'000u);  // the folder and its 4,999 files
  make("many/f-last", "");
  auto over = build_manifest({dir_.path / "many"}, "main", dir_.path / "logs");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "too_many");
  // The summary is written before the refusal.
  EXPECT_NE(read_file(dir_.path / "logs/desktop-files.log")
                .find("manifest window=main items=5001 bytes=0 skipped=0"),
            std::string::npos);
}

TEST_F(Drop, AFolderFarOverTheLimitIsReadOnlyAsFarAsTheLimit) {
  // Twelve thousand entries, a tenth of them links: the walk reads and
  // looks at no more than the 5,001 entries that already make it too many.
  fs::create_directories(dir_.path / "huge");
  for (int i = 0; i < 12'000; ++i) {
    auto name = dir_.path / "huge" / ("f" + std::to_string(i));
    if (i % 10 == 0)
      fs::create_symlink("nowhere", name);
    else
      make("huge/f" + std::to_string(i), "");
  }
  std::size_t names_read = 0;
  // Passes the walk's own maximum on to the real listing and adds up the names that came back, so
  // the test sees how much was read and not just how much was kept.
  const desktop_files::ListFolderFn counting = [&](const fs::path& folder, std::size_t max) {
    auto names = desktop_files::list_folder(folder, max);
    if (names) names_read += names->size();
    return names;
  };
  desktop_files::DropManifest m;
  desktop_files::walk(dir_.path / "huge", "huge", m, counting);
  EXPECT_TRUE(m.over);
  EXPECT_LE(names_read, 5'001u);
  EXPECT_EQ(m.looked, 5'001u);
  // Entries listed and entries left out together stay at 5,001 although the folder holds 12,000,
  // so the walk stopped early instead of counting to the end.
  EXPECT_EQ(m.items.size() + m.skipped, 5'001u);
  auto refused = build_manifest({dir_.path / "huge"}, "main", std::nullopt, counting);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "too_many");
  // The counter is not reset between the two walks, so the bound is doubled.
  EXPECT_LE(names_read, 2 * 5'001u);
}

TEST_F(Drop, EntriesLeftOutCountAgainstTheLimitToo) {
  // A folder of links lists nothing, but reading it all is the same work.
  fs::create_directories(dir_.path / "links");
  for (int i = 0; i < 5'000; ++i)
    fs::create_symlink("nowhere", dir_.path / "links" / ("l" + std::to_string(i)));
  // The folder is the one item listed, and 5,000 links left out below it still pass. One link more
  // is refused, though the number of listed items has not changed.
  auto at_limit = build_manifest({dir_.path / "links"}, "main", std::nullopt);
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(at_limit->items.size(), 1u);
  EXPECT_EQ(at_limit->skipped, 5'000u);
  fs::create_symlink("nowhere", dir_.path / "links/one-more");
  auto over = build_manifest({dir_.path / "links"}, "main", std::nullopt);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "too_many");
}

TEST_F(Drop, AtMostTwoGibibytesInAll) {
  auto sized = [&](const std::string& name, off_t size) {
    auto p = make(name, "");
    EXPECT_EQ(truncate(p.c_str(), size), 0);  // sparse: nothing is written
    return p;
  };
  // Twice 2^30 bytes is exactly the limit of 2^31 and is allowed; the single byte of "c.bin" takes
  // it over.
  auto a = sized("a.bin", 1'073'741'824);
  auto b = sized("b.bin", 1'073'741'824);
  auto ok = build_manifest({a, b}, "main", std::nullopt);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->total_bytes, 2'147'483'648u);
  auto c = sized("c.bin", 1);
  auto over = build_manifest({a, b, c}, "main", std::nullopt);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "too_large");
}

// A plain text prefix would place "/a/bc" inside "/a/b". The root "/" needs care as well, since it
// already ends in the separator.
TEST(Within, ComparesWholeComponents) {
  EXPECT_TRUE(desktop_files::within("/a/b", "/a/b"));
  EXPECT_TRUE(desktop_files::within("/a/b/c", "/a/b"));
  EXPECT_FALSE(desktop_files::within("/a/bc", "/a/b"));
  EXPECT_FALSE(desktop_files::within("/a", "/a/b"));
  EXPECT_TRUE(desktop_files::within("/anything", "/"));
}

TEST_F(Drop, ReadsSlicesOnlyOfGrantedRegularFiles) {
  auto f = make("granted/f.txt", "hello world");
  // The name begins with "granted", so a comparison by text prefix would let this file through.
  make("granted-not/g.txt", "secret");
  fs::create_symlink(f, dir_.path / "granted/link");
  // A plain open for reading would block here until a writer came, so the kind of file has to be
  // found out without such a wait.
  ASSERT_EQ(mkfifo((dir_.path / "granted/pipe").c_str(), 0600), 0);
  const std::vector<fs::path> roots{fs::canonical(dir_.path / "granted")};
  struct Case {
    std::string source;
    std::uint64_t offset;
    std::uint32_t len;
    std::string want;  // the bytes, or "!" and the code
  };
  const std::string g = (dir_.path / "granted").string();
  // The file has 11 bytes. Asking for 100 from offset 6 gives the 5 that are left, and an offset
  // at or past the end gives an empty success. 2^63 does not fit a signed file offset and is an
  // error instead. The link is refused although its target is granted, while ".." is accepted
  // because the path still leads inside the root.
  const std::vector<Case> cases = {
      {g + "/f.txt", 0, 5, "hello"},
      {g + "/f.txt", 6, 100, "world"},
      {g + "/f.txt", 0, 0, ""},
      {g + "/f.txt", 11, 4, ""},
      {g + "/f.txt", 1'000, 4, ""},
      {g + "/../granted/f.txt", 0, 5, "hello"},
      {g + "/link", 0, 5, "!not_a_file"},
      {g + "/pipe", 0, 5, "!not_a_file"},
      {g, 0, 5, "!not_a_file"},
      {g + "/missing", 0, 5, "!unreadable"},
      {(dir_.path / "granted-not/g.txt").string(), 0, 5, "!not_granted"},
      {g + "/f.txt", std::uint64_t(1) << 63, 5, "!unreadable"},
  };
  for (const auto& c : cases) {
    auto r = read_slice(roots, c.source, c.offset, c.len);
    // Joins both outcomes into one text, so each row needs a single expected value; the "!" keeps
    // an error code apart from file content.
    std::string got = r.ok() ? text_of(*r) : "!" + r.error();
    EXPECT_EQ(got, c.want) << c.source << " @" << c.offset;
  }
}

TEST_F(Drop, OneReadGivesAtMostFourMebibytes) {
  auto big = make("big.bin", std::string(5 * 1024 * 1024, 'z'));
  // Asking for more than the maximum is not an error: the slice is cut to 4 * 1024 * 1024 bytes. A
  // reader must go on from the length it received, not from the length it asked for.
  auto r = read_slice({fs::canonical(big)}, big.string(), 0, UINT32_MAX);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), 4'194'304u);
}

TEST_F(Drop, ADroppedLinkIsListedUnderItsTargetsName) {
  auto target = make("real-name.txt", "abc");
  fs::create_symlink(target, dir_.path / "link-name");
  desktop_files::DropGrants grants;
  auto now = Clock::now();
  // Recording the drop resolves the link, so the grant holds the target's path and the manifest
  // takes its name from there.
  desktop_files::record_drop(grants, std::nullopt, "main", {dir_.path / "link-name"}, now);
  auto m = manifest(grants.granted_roots("main", now));
  EXPECT_EQ(paths_of(m), std::vector<std::string>{"real-name.txt"});
}

TEST_F(Drop, ANewDropReplacesTheGrantAndAnOldOneExpires) {
  auto a = make("a/x.txt", "first");
  auto b = make("b/y.txt", "second");
  desktop_files::DropGrants grants;
  auto t0 = Clock::now();
  desktop_files::record_drop(grants, std::nullopt, "desktop-1", {dir_.path / "a"}, t0);
  EXPECT_TRUE(read_slice(grants.granted_roots("desktop-1", t0 + std::chrono::seconds(1'799)),
                         a.string(), 0, 5)
                  .ok());
  // For an expired grant the roots come back empty, and a read without roots is "not_granted".
  // Expiry therefore needs no error code of its own.
  auto expired = read_slice(grants.granted_roots("desktop-1", t0 + std::chrono::seconds(1'800)),
                            a.string(), 0, 5);
  EXPECT_EQ(expired.error(), "not_granted");
  EXPECT_TRUE(grants.granted_roots("desktop-1", t0 + std::chrono::seconds(1'800)).empty());
  // The second drop has the same time as the first, so the refusal of the old file below comes
  // from the replacement and not from age.
  desktop_files::record_drop(grants, std::nullopt, "desktop-1", {dir_.path / "b"}, t0);
  EXPECT_EQ(read_slice(grants.granted_roots("desktop-1", t0), a.string(), 0, 5).error(),
            "not_granted");
  EXPECT_EQ(text_of(*read_slice(grants.granted_roots("desktop-1", t0), b.string(), 0, 6)),
            "second");
  // Another window's drop is not this window's.
  EXPECT_EQ(read_slice(grants.granted_roots("main", t0), b.string(), 0, 6).error(), "not_granted");
}

TEST_F(Drop, NothingReadableGivesAnEmptyManifestAndNoReads) {
  desktop_files::DropGrants grants;
  auto now = Clock::now();
  desktop_files::record_drop(grants, std::nullopt, "main", {dir_.path / "gone"}, now);
  // An empty list of roots is a valid manifest and not a failure, so the page gets the same JSON
  // shape with nothing in it.
  auto m = manifest(grants.granted_roots("main", now));
  EXPECT_EQ(desktop_files::to_json_text(m), R"({"items":[],"totalBytes":0,"skipped":0})");
}

}  // namespace
