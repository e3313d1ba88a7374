// Files arriving from a remote desktop: the header rules, the tallies, and
// the containment of every path in its drop folder.
#include "desktop_files/remote.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "../../support/temp_dir.hpp"
#include "desktop_files/beneath.hpp"

namespace {

namespace fs = std::filesystem;
using desktop_files::Chunk;

// The length is pinned on both sides of each edge: eight characters pass and seven fail, 64 pass
// and 65 fail. "abc.defgh" and "abc/defgh" are long enough, so they fail for their one odd byte,
// and "abcdefgé" fails because é is made of bytes outside ASCII.
TEST(DropId, EightToSixtyFourSafeBytes) {
  for (const char* ok :
       {"abcdefgh", "A1_-b2C3", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})
    EXPECT_TRUE(desktop_files::valid_drop_id(ok)) << ok;
  for (const char* bad : {"abcdefg", "abc.defgh", "abc/defgh", "abcdefgé", "",
                          "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0"})
    EXPECT_FALSE(desktop_files::valid_drop_id(bad)) << bad;
}

// Decoding judges only the escapes and the encoding, not where a path leads: "%2E%2E%2Fx" comes
// out as "../x" here and is refused later, by the path rules behind write_chunk. "%FF" is a
// well-formed escape, but that byte cannot occur in UTF-8. A "+" stays a plus and does not turn
// into a space.
TEST(PercentDecode, RefusesBrokenEscapesAndTextThatIsNoUtf8) {
  struct Case {
    const char* in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"a%2Fb.txt", "a/b.txt"}, {"%2E%2E%2Fx", "../x"},
      {"%C3%A9", "é"},          {"%c3%a9", "é"},
      {"50%", std::nullopt},    {"%zz", std::nullopt},
      {"%4", std::nullopt},     {"%FF", std::nullopt},
      {"a+b", "a+b"},           {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_files::percent_decode(c.in), c.want) << c.in;
}

// The upper edge is "~" (0x7e): 0x7f is refused, and so are the two bytes of a raw é, which is why
// names outside ASCII have to arrive percent-encoded. An absent header and an unreadable one both
// come out as nullopt, so a caller cannot tell them apart.
TEST(ReadableHeader, OnlyVisibleAsciiAndTabs) {
  EXPECT_EQ(desktop_files::readable_header(std::string("a\tb ~")), "a\tb ~");
  EXPECT_EQ(desktop_files::readable_header(std::string("a\x7f")), std::nullopt);
  EXPECT_EQ(desktop_files::readable_header(std::string("\xc3\xa9")), std::nullopt);
  EXPECT_EQ(desktop_files::readable_header(std::nullopt), std::nullopt);
}

TEST(FormatChars, EveryKindThatHidesWhatANameIsIsFound) {
  for (const char* bad : {"invoice\u202Efdp.exe", "a\u200Bb", "\u200Fx", "x\u2066y\u2069",
                          "\uFEFFname", "soft\u00ADhyphen", "\u061C", "\u180E", "\u2060", "\u2064",
                          "\uFFF9", "\uFFFB", "tag\U000E0041", "\U0001D173"})
    EXPECT_TRUE(desktop_files::has_format_char(bad)) << bad;
  // U+2065 sits between the refused U+2064 and U+2066, and U+FFFC comes right after the refused
  // U+FFFB. Both must pass, so the check cannot be one wide range over these blocks.
  for (const char* ok : {"invoice.pdf", "é/ü", "日本語.txt", "a b", "\u2065", "\uFFFC", "emoji😀"})
    EXPECT_FALSE(desktop_files::has_format_char(ok)) << ok;
}

class RemoteDrop : public ::testing::Test {
 protected:
  // The folder is named here but not created; the first accepted write has to make it. The
  // function holds this fixture, so it must not outlive the test.
  desktop_files::RootFn root() {
    return [this]() -> core::Result<fs::path> { return dir_.path / "remote-drops"; };
  }
  // Which chunk of its file a write is: the only one, or first, middle or last.
  enum class Part { whole, first, middle, last };
  // The path goes in as the header carries it, percent-encoded, while the body is raw bytes.
  // Part::whole sends "1" for both flags and Part::middle sends "0" for both. The false is the
  // mark of a JSON body, which write_chunk refuses when it is set.
  core::Status write(const std::string& path, const std::string& body, Part part,
                     const std::string& id = "drop-0001") {
    const bool first = part == Part::whole || part == Part::first;
    const bool last = part == Part::whole || part == Part::last;
    Chunk c{id,
            path,
            std::string(first ? "1" : "0"),
            std::string(last ? "1" : "0"),
            false,
            std::vector<std::uint8_t>(body.begin(), body.end())};
    return desktop_files::write_chunk(drops_, root(), c);
  }
  // Takes the decoded path, unlike write(), and covers only the default id drop-0001. An empty
  // string gives the drop folder itself.
  fs::path in_drop(const std::string& rel) { return dir_.path / "remote-drops/drop-0001" / rel; }
  // Comparing strings makes a failed check print the error code, with "ok" standing for success.
  static std::string err(const core::Status& s) { return s ? "ok" : s.error(); }
  TempDir dir_;
  // The tallies live in this object, so they add up over the writes of one test and start empty in
  // the next, which gets a new fixture.
  desktop_files::RemoteDrops drops_;
  void SetUp() override {
    // However full the machine's disk is, these writes fit.
    drops_.free_bytes = [](int) -> std::optional<std::uint64_t> { return UINT64_MAX; };
  }
};

TEST_F(RemoteDrop, WritesChunksInOrderAndAnEmptyFileInOne) {
  ASSERT_TRUE(write("a%2Fb.txt", "hello ", Part::first));
  ASSERT_TRUE(write("a%2Fb.txt", "world", Part::last));
  EXPECT_EQ(read_file(in_drop("a/b.txt")), "hello world");
  ASSERT_TRUE(write("empty", "", Part::whole));
  EXPECT_TRUE(fs::is_regular_file(in_drop("empty")));
  EXPECT_EQ(fs::file_size(in_drop("empty")), 0u);
  ASSERT_TRUE(write("%C3%A9", "e", Part::whole));
  EXPECT_EQ(read_file(in_drop("é")), "e");
  // Four chunks were written but only three files begun. The bytes are 6 for "hello ", 5 for
  // "world", 0 for the empty file and 1 for "e", which makes 12. The folder "a" is not in the file
  // count.
  EXPECT_EQ(drops_.by_id["drop-0001"].files, 3u);
  EXPECT_EQ(drops_.by_id["drop-0001"].bytes, 12u);
}

// Until its last chunk comes, a file grows under a temporary name in the folder it is meant for. A
// reader of the drop therefore never finds half a file under the real name, and the leftovers can
// be told by their prefix.
TEST_F(RemoteDrop, AFileCutShortNeverHasItsNameAndTheSweepTakesItsRest) {
  ASSERT_TRUE(write("docs%2Freport.pdf", "half of ", Part::first));
  ASSERT_TRUE(write("docs%2Freport.pdf", "it", Part::middle));
  // The sender is killed here: the last chunk never comes.
  EXPECT_FALSE(fs::exists(in_drop("docs/report.pdf")));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(in_drop("docs"))) left.push_back(e.path().filename());
  // One entry, not two: the middle chunk went on in the temporary file that the first chunk had
  // begun.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(desktop_files::kPartialPrefix)) << left[0];
  EXPECT_EQ(read_file(in_drop("docs") / left[0]), "half of it");
  auto drag = desktop_files::drag_paths(root(), "drop-0001", {"docs"});
  ASSERT_TRUE(drag.ok());  // the folder is there, with no file named in it
  // The far side cannot name a file as a temporary one, to finish or drag it.
  const std::string as_partial = std::string(desktop_files::kPartialPrefix) + "0123456789abcdef";
  // The prefix is refused at any depth, in a subfolder as well as at the top of the drop, and the
  // drag below applies the same rule.
  EXPECT_EQ(err(write("docs%2F" + as_partial, "x", Part::whole)), "bad_path");
  EXPECT_EQ(err(write(as_partial, "x", Part::whole)), "bad_path");
  EXPECT_EQ(desktop_files::drag_paths(root(), "drop-0001", {as_partial}).error(), "bad_path");
  // A finished file beside it, and the start-up sweep of a young drop.
  ASSERT_TRUE(write("docs%2Fdone.txt", "all", Part::whole));
  // With the present time as its clock, the sweep finds a drop too young to remove as a whole. It
  // still goes into the subfolder and takes the temporary file, and it leaves the finished one
  // beside it alone.
  desktop_files::sweep_folder(dir_.path / "remote-drops", std::chrono::system_clock::now());
  left.clear();
  for (const auto& e : fs::directory_iterator(in_drop("docs"))) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"done.txt"});
  EXPECT_EQ(read_file(in_drop("docs/done.txt")), "all");
}

TEST_F(RemoteDrop, TheLastChunkNeverTakesANameThatIsTaken) {
  ASSERT_TRUE(write("a.txt", "first ", Part::first));
  // Something took the name while the file was arriving.
  write_file(in_drop("a.txt"), "theirs");
  // Giving the file its real name must fail when the name exists, where a plain rename would
  // silently replace what is there. System errors come back as the strerror text followed by the
  // error number.
  EXPECT_EQ(err(write("a.txt", "last", Part::last)),
            std::string(std::strerror(EEXIST)) + " (os error 17)");
  EXPECT_EQ(read_file(in_drop("a.txt")), "theirs");
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(in_drop(""))) left.push_back(e.path());
  // A finish that fails cleans up after itself at once and does not leave its temporary file for
  // the sweep.
  EXPECT_EQ(left, std::vector<fs::path>{in_drop("a.txt")});  // no temporary left behind
}

TEST_F(RemoteDrop, RefusesEveryPathOutsideItsDrop) {
  for (const char* bad : {"%2E%2E%2Fx", "..%2Fx", "50%", "%zz", "%FF", "%2Fetc%2Fpasswd", "a%5Cb",
                          "a%2F%2Fb", "a%09b", ""}) {
    // Broken escapes, bytes that are not UTF-8, absolute paths, backslashes, empty parts, control
    // characters and an empty path all give the same code, so the sender does not learn which rule
    // it broke.
    EXPECT_EQ(err(write(bad, "x", Part::whole)), "bad_path") << bad;
  }
  EXPECT_FALSE(fs::exists(dir_.path / "x"));
  // Looking up by_id["drop-0001"] would itself add an entry, so the map is checked for being empty
  // instead.
  EXPECT_TRUE(drops_.by_id.empty());  // refused before anything is counted
}

TEST_F(RemoteDrop, RefusesBadIdsMissingHeadersAndJsonBodies) {
  EXPECT_EQ(err(write("a", "x", Part::whole, "short")), "bad_id");
  EXPECT_EQ(err(write("a", "x", Part::whole, "drop/0001")), "bad_id");
  // These chunks are built by hand because write() cannot leave a header out, put a JSON mark on
  // the body or send a flag other than "0" or "1".
  Chunk no_id{std::nullopt, "a", "1", "1", false, {}};
  EXPECT_EQ(err(desktop_files::write_chunk(drops_, root(), no_id)), "bad_id");
  // The id is long enough, but the control byte at its end makes it fail like a missing one.
  Chunk odd_id{std::string("drop-0001\x01"), "a", "1", "1", false, {}};
  EXPECT_EQ(err(desktop_files::write_chunk(drops_, root(), odd_id)), "bad_id");
  Chunk no_path{"drop-0001", std::nullopt, "1", "1", false, {}};
  EXPECT_EQ(err(desktop_files::write_chunk(drops_, root(), no_path)), "bad_path");
  // Good headers do not help a body marked as JSON, and no file comes of it.
  Chunk json{"drop-0001", "a", "1", "1", true, {'{', '}'}};
  EXPECT_EQ(err(desktop_files::write_chunk(drops_, root(), json)), "bad_body");
  EXPECT_FALSE(fs::exists(in_drop("a")));
}

TEST_F(RemoteDrop, AFirstChunkNeverOpensWhatIsThereAndALaterOneNeedsItsStart) {
  ASSERT_TRUE(write("f", "1", Part::first));
  // Only the first chunk of "f" has come, so its real name is still free, yet a second start is
  // refused all the same. Two senders can therefore not mix their bytes in one file.
  auto again = write("f", "2", Part::first);
  EXPECT_EQ(err(again), std::string(std::strerror(EEXIST)) + " (os error 17)");
  // A refused start uses up a place in the tally too, so repeating one cannot go on for free.
  EXPECT_EQ(drops_.by_id["drop-0001"].files, 2u);  // counted before the refusal
  auto orphan = write("never-begun", "x", Part::middle);
  EXPECT_EQ(err(orphan), std::string(std::strerror(ENOENT)) + " (os error 2)");
  // "first" other than exactly "1" is a later chunk.
  Chunk later{"drop-0001", "f", "true", "1", false, {'3'}};
  ASSERT_TRUE(desktop_files::write_chunk(drops_, root(), later));
  // The "1" of the first chunk and the "3" of this one make "13". The refused "2" neither emptied
  // the file nor added to it.
  EXPECT_EQ(read_file(in_drop("f")), "13");
}

TEST_F(RemoteDrop, ALinkAtTheTargetIsNeverFollowed) {
  auto outside = dir_.path / "outside.txt";
  write_file(outside, "untouched");
  fs::create_directories(in_drop(""));
  fs::create_symlink(outside, in_drop("link"));
  // Both kinds of chunk are tried, as one begins a file and the other goes on with one. The link
  // is planted directly on the disk, since a sender has no way to make one here.
  EXPECT_EQ(err(write("link", "x", Part::whole)), "bad_path");
  EXPECT_EQ(err(write("link", "x", Part::middle)), "bad_path");
  EXPECT_EQ(read_file(outside), "untouched");
}

TEST_F(RemoteDrop, NamesThatShowOtherThanTheyAreAreRefusedEverywhere) {
  // "invoice" RIGHT-TO-LEFT OVERRIDE "fdp.exe" shows as invoiceexe.pdf.
  EXPECT_EQ(err(write("invoice%E2%80%AEfdp.exe", "x", Part::whole)), "bad_path");
  EXPECT_EQ(err(write("docs%E2%80%8B%2Fa.txt", "x", Part::whole)), "bad_path");
  EXPECT_EQ(err(write("a%C2%ADb", "x", Part::whole)), "bad_path");
  // create_drop_dir takes the name already decoded, so the character stands in it as it is. In the
  // writes above it arrives as escapes, such as E2 80 AE for U+202E.
  EXPECT_EQ(err(desktop_files::create_drop_dir(&drops_, root(), "drop-0001", "folder\u2067x")),
            "bad_path");
  EXPECT_FALSE(fs::exists(in_drop("")));
  EXPECT_TRUE(drops_.by_id.empty());
  ASSERT_TRUE(write("plain.txt", "x", Part::whole));
  // One name with a hidden character refuses the whole drag, though "plain.txt" exists. A name
  // that is merely missing would just be left out.
  auto drag = desktop_files::drag_paths(root(), "drop-0001", {"plain.txt", "a\uFEFF"});
  ASSERT_FALSE(drag.ok());
  EXPECT_EQ(drag.error(), "bad_path");
}

TEST_F(RemoteDrop, ALinkOnTheWayIsNeverFollowed) {
  auto outside = dir_.path / "outside";
  fs::create_directories(outside);
  write_file(outside / "secret.txt", "private");
  fs::create_directories(in_drop(""));
  fs::create_directory_symlink(outside, in_drop("docs"));
  EXPECT_EQ(err(write("docs%2Fnew.txt", "x", Part::whole)), "bad_path");
  // secret.txt does exist behind the link, so this chunk would have a real file to write to if the
  // link were followed.
  EXPECT_EQ(err(write("docs%2Fsecret.txt", "x", Part::middle)), "bad_path");
  EXPECT_EQ(err(desktop_files::create_drop_dir(&drops_, root(), "drop-0001", "docs/inner")),
            "bad_path");
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  EXPECT_FALSE(fs::exists(outside / "inner"));
  EXPECT_EQ(read_file(outside / "secret.txt"), "private");
  // A drop folder that is itself a link is no drop: nothing in it is written or offered.
  fs::create_directory_symlink(outside, dir_.path / "remote-drops/drop-link1");
  // "drop-link1" is a valid id, so the refusal comes from the link and not from the id rule. The
  // drag below reports the same folder as "missing", as if there were no such drop.
  EXPECT_EQ(err(write("secret.txt", "x", Part::middle, "drop-link1")), "bad_path");
  EXPECT_EQ(read_file(outside / "secret.txt"), "private");
  auto drag = desktop_files::drag_paths(root(), "drop-link1", {"secret.txt"});
  ASSERT_FALSE(drag.ok());
  EXPECT_EQ(drag.error(), "missing");
}

// The link is one level higher here: the cache folder itself points elsewhere, and a real drop
// folder with a real file waits behind it. Checking only the parts below the root would miss this.
TEST(RemoteDropCache, ALinkedCacheFolderTakesNothingAndOffersNothing) {
  TempDir dir;
  auto outside = dir.path / "outside";
  fs::create_directories(outside / "drop-0001");
  write_file(outside / "drop-0001/secret.txt", "private");
  fs::create_directory_symlink(outside, dir.path / "remote-drops");
  desktop_files::RootFn root = [&]() -> core::Result<fs::path> {
    return dir.path / "remote-drops";
  };
  desktop_files::RemoteDrops drops;
  Chunk c{"drop-0001", "secret.txt", "0", "1", false, {'x'}};
  auto written = desktop_files::write_chunk(drops, root, c);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "bad_path");
  EXPECT_EQ(read_file(outside / "drop-0001/secret.txt"), "private");
  auto drag = desktop_files::drag_paths(root, "drop-0001", {"secret.txt"});
  ASSERT_FALSE(drag.ok());
  EXPECT_EQ(drag.error(), "missing");
}

TEST(OpenBeneath, BothWaysRefuseALinkInTheMiddleAndReachRealFolders) {
  TempDir dir;
  fs::create_directories(dir.path / "a/b/c");
  fs::create_directories(dir.path / "elsewhere/c");
  fs::create_directory_symlink(dir.path / "elsewhere", dir.path / "a/link");
  desktop_files::Fd top{::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  ASSERT_TRUE(top);
  // The flag chooses between two ways of opening, and both must give the same answers, so that
  // containment does not depend on which one a system offers.
  for (bool openat2 : {true, false}) {
    EXPECT_TRUE(desktop_files::open_dir_beneath(top.get(), "a/b/c", openat2).ok()) << openat2;
    // elsewhere/c is a real folder, so following the link would succeed. The failure can only come
    // from refusing the link, in the middle here and as the last part below.
    auto through = desktop_files::open_dir_beneath(top.get(), "a/link/c", openat2);
    ASSERT_FALSE(through.ok()) << openat2;
    EXPECT_EQ(through.error(), "bad_path") << openat2;
    auto last = desktop_files::open_dir_beneath(top.get(), "a/link", openat2);
    ASSERT_FALSE(last.ok()) << openat2;
    EXPECT_EQ(last.error(), "bad_path") << openat2;
  }
}

TEST_F(RemoteDrop, APipeAtTheTargetIsRefusedNotWaitedOn) {
  fs::create_directories(in_drop(""));
  ASSERT_EQ(mkfifo(in_drop("pipe").c_str(), 0600), 0);
  {
    // With a reader at the other end the pipe would take the bytes.
    const int reader = ::open(in_drop("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(err(write("pipe", "x", Part::middle)), "not_a_file");
    char byte;
    // Zero means end of file: the pipe is empty and no writer still holds it open. A byte let
    // through would make this 1.
    EXPECT_EQ(::read(reader, &byte, 1), 0);  // nothing went into it
    ::close(reader);
  }
  // Without one, opening it for writing would wait for a reader forever.
  EXPECT_EQ(err(write("pipe", "x", Part::middle)), "not_a_file");
  // Only the failure is pinned here, not its code.
  EXPECT_NE(err(write("pipe", "x", Part::whole)), "ok");
}

TEST_F(RemoteDrop, TheFiveThousandAndFirstFileIsTooLargeAndSoIsEveryLaterChunk) {
  for (int i = 0; i < 5'000; ++i) ASSERT_TRUE(write("f" + std::to_string(i), "", Part::whole)) << i;
  // The limit is 5,000 items, and empty files count in full, so a drop cannot grow without end by
  // sending no bytes.
  EXPECT_EQ(err(write("one-more", "", Part::whole)), "too_large");
  EXPECT_FALSE(fs::exists(in_drop("one-more")));
  // This chunk begins no new file and is still refused: once a drop has gone over, nothing more is
  // taken into it.
  EXPECT_EQ(err(write("f1", "x", Part::middle)), "too_large");
  // Another drop has its own tally.
  EXPECT_TRUE(write("g", "x", Part::whole, "drop-0002"));
}

TEST_F(RemoteDrop, FoldersAreCreatedInsideTheDropOnly) {
  auto made = desktop_files::create_drop_dir(&drops_, root(), "drop-0001", "a/b/");
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(in_drop("a/b")));
  EXPECT_TRUE(
      desktop_files::create_drop_dir(&drops_, root(), "drop-0001", "a/b"));  // already there
  EXPECT_EQ(err(desktop_files::create_drop_dir(&drops_, root(), "drop-00", "a")), "bad_id");
  EXPECT_EQ(err(desktop_files::create_drop_dir(&drops_, root(), "drop-0001", "a/../b")),
            "bad_path");
  EXPECT_EQ(err(desktop_files::create_drop_dir(&drops_, root(), "drop-0001", "/abs")), "bad_path");
  // An error from finding the root is passed on word for word. With a bad id as well, "bad_id"
  // wins below, so the id is judged before the root is asked for.
  auto no_root = [] { return core::Result<fs::path>(core::Err("cache dir: no home")); };
  EXPECT_EQ(err(desktop_files::create_drop_dir(&drops_, no_root, "drop-0001", "a")),
            "cache dir: no home");
  EXPECT_EQ(err(desktop_files::create_drop_dir(&drops_, no_root, "drop-00", "a")), "bad_id");
}

TEST_F(RemoteDrop, FoldersAreItemsOfTheDropAndCountAgainstItsLimit) {
  // Setting the tally by hand saves creating thousands of files. Files and folders are counted
  // apart but added up against the one limit of 5,000.
  drops_.by_id["drop-0001"].files = 4'997;
  ASSERT_TRUE(desktop_files::create_drop_dir(&drops_, root(), "drop-0001", "a"));  // item 4,998
  EXPECT_TRUE(desktop_files::create_drop_dir(&drops_, root(), "drop-0001", "a"));  // no new folder
  EXPECT_EQ(drops_.by_id["drop-0001"].folders, 1u);
  // A file deep down makes its folders too: the file is item 4,999, "b" the
  // 5,000th, "c" one too many.
  EXPECT_EQ(err(write("a%2Fb%2Fc%2Ff.txt", "x", Part::whole)), "too_large");
  // What was made before the limit struck stays: "b" is not taken back when "c" is refused. The
  // folder "a" was there already and cost nothing.
  EXPECT_TRUE(fs::is_directory(in_drop("a/b")));
  EXPECT_FALSE(fs::exists(in_drop("a/b/c")));
  EXPECT_EQ(err(desktop_files::create_drop_dir(&drops_, root(), "drop-0001", "z")), "too_large");
  EXPECT_FALSE(fs::exists(in_drop("z")));
  // Without tallies no limit could be kept, so a null pointer is an error and not a way round the
  // count.
  EXPECT_EQ(err(desktop_files::create_drop_dir(nullptr, root(), "drop-0002", "z")),
            "remote drops: no application");
}

TEST_F(RemoteDrop, AChunkTheDiskHasNoRoomForIsRefused) {
  std::uint64_t free = 300 * 1024 * 1024;
  drops_.free_bytes = [&](int) -> std::optional<std::uint64_t> { return free; };
  ASSERT_TRUE(write("fits", std::string(1024, 'x'), Part::whole));
  // One byte short: a chunk of 1,024 bytes needs that much on top of the reserve kMinFreeBytes,
  // and only 1,023 are left above it.
  free = desktop_files::RemoteDrops::kMinFreeBytes + 1'023;
  EXPECT_EQ(err(write("too-big", std::string(1024, 'x'), Part::whole)), "no_space");
  EXPECT_FALSE(fs::exists(in_drop("too-big")));
  free = 1;
  // An empty chunk adds no bytes but still needs the reserve to be free.
  EXPECT_EQ(err(write("empty", "", Part::whole)), "no_space");
  // Unreadable, the free space is left to the write itself to find out.
  drops_.free_bytes = [](int) -> std::optional<std::uint64_t> { return std::nullopt; };
  EXPECT_TRUE(write("unknown-room", "x", Part::whole));
  // The real probe reads a folder's file system.
  desktop_files::Fd here{::open(dir_.path.c_str(), O_RDONLY | O_DIRECTORY)};
  EXPECT_TRUE(desktop_files::RemoteDrops::free_bytes_at(here.get()).has_value());
  EXPECT_FALSE(desktop_files::RemoteDrops::free_bytes_at(-1).has_value());
}

TEST_F(RemoteDrop, ADragCarriesOnlyTheNamesThatExist) {
  ASSERT_TRUE(write("a.txt", "a", Part::whole));
  ASSERT_TRUE(write("docs%2Fb.txt", "b", Part::whole));
  fs::create_symlink(in_drop("a.txt"), in_drop("link"));
  // The answer keeps the order asked for. "gone" and the link are dropped without an error, though
  // the link points to a file of the same drop.
  auto kept = desktop_files::drag_paths(root(), "drop-0001", {"a.txt", "gone", "link", "docs"});
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, (std::vector<fs::path>{in_drop("a.txt"), in_drop("docs")}));
  auto code = [&](const std::string& id, const std::vector<std::string>& names) {
    auto r = desktop_files::drag_paths(root(), id, names);
    return r.ok() ? std::string("ok") : r.error();
  };
  // Only names directly in the drop can be dragged: docs/b.txt exists, yet a path with a slash is
  // refused.
  EXPECT_EQ(code("drop-0001", {"docs/b.txt"}), "bad_path");
  EXPECT_EQ(code("drop-0001", {"a.txt", ".."}), "bad_path");
  // When no name is left the answer is "missing", while an empty list is a "bad_request" from the
  // start. The list is capped at 5,000 names, repeats included, and a bad id gives "bad_request"
  // here where write_chunk says "bad_id".
  EXPECT_EQ(code("drop-0001", {"gone", "also-gone"}), "missing");
  EXPECT_EQ(code("drop-0001", {}), "bad_request");
  EXPECT_EQ(code("drop-0001", std::vector<std::string>(5'001, "a.txt")), "bad_request");
  EXPECT_EQ(code("drop.0001", {"a.txt"}), "bad_request");
}

}  // namespace
