/*
 * Exercises the small file that keeps one window background colour, through save, load, forget and
 * the parse and format pair beneath them. Each file test works in its own temporary directory,
 * either saving through the module or planting content at the path it reads, then checks what
 * loads and what is left on disk. Anything other than a small regular file holding one colour must
 * load as no colour.
 */
#include "window_background/colour_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../../support/temp_dir.hpp"

namespace wb = window_background;
namespace fs = std::filesystem;

namespace {

fs::path file_in(const TempDir& dir) {
  return dir.path / wb::kFileName;
}

// Nothing but the target may be left in the directory after a save.
std::size_t entries(const fs::path& dir) {
  std::size_t n = 0;
  // Counts every entry whatever its type, so a leftover temporary shows up as one too many.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

}  // namespace

TEST(WindowBackgroundFile, RoundTripReplacesAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path config = dir.path / "config" / "ai.corvane.quillon";  // not there yet
  EXPECT_FALSE(wb::load(config));
  // The save has to create both missing directory levels itself.
  ASSERT_TRUE(wb::save(config, {0x19, 0x1c, 0x1a}));
  EXPECT_EQ(read_file(config / wb::kFileName), "#191c1a\n");
  EXPECT_EQ(wb::load(config), (wb::Rgb{0x19, 0x1c, 0x1a}));
  ASSERT_TRUE(wb::save(config, {0xf8, 0xf5, 0xee}));
  EXPECT_EQ(wb::load(config), (wb::Rgb{0xf8, 0xf5, 0xee}));
  EXPECT_EQ(entries(config), 1u);
  ASSERT_TRUE(wb::forget(config));
  EXPECT_FALSE(wb::load(config));
  EXPECT_TRUE(wb::forget(config)) << "a missing file is success";
}

// The accepted form is "#", six hex digits in either case and at most one "\n". The case with an
// embedded NUL passes its length, 8, explicitly; otherwise the string would stop at the seventh
// character and be a valid colour.
TEST(WindowBackgroundFile, ReadsOnlyOneColourLine) {
  struct Case {
    std::string text;
    std::optional<wb::Rgb> want;
  };
  const Case cases[] = {
      {"#191c1a", wb::Rgb{0x19, 0x1c, 0x1a}},
      {"#191C1A\n", wb::Rgb{0x19, 0x1c, 0x1a}},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"#191c1a\n\n", std::nullopt},
      {" #191c1a", std::nullopt},
      {"#191c1", std::nullopt},
      {"#191c1a1", std::nullopt},
      {"#19 c1a", std::nullopt},
      {"#gg1c1a", std::nullopt},
      {"191c1a\n", std::nullopt},
      {"#191c1a\r\n", std::nullopt},
      {std::string("#191c1a\0", 8), std::nullopt},
      {"{\"colour\":\"#191c1a\"}", std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(file_in(dir), c.text);
    EXPECT_EQ(wb::load(dir.path), c.want) << "file: \"" << c.text << "\"";
  }
}

TEST(WindowBackgroundFile, IgnoresOversizedAndNonRegularFiles) {
  {
    TempDir dir;  // a valid colour followed by padding past the cap
    // Seven bytes of colour plus kMaxFileBytes spaces puts the file seven bytes over the cap.
    write_file(file_in(dir), "#191c1a" + std::string(wb::kMaxFileBytes, ' '));
    EXPECT_FALSE(wb::load(dir.path));
  }
  {
    TempDir dir;  // a huge file is refused by its size, not read
    write_file(file_in(dir), std::string(8 << 20, '#'));
    EXPECT_FALSE(wb::load(dir.path));
  }
  {
    TempDir dir;  // a link to a valid colour elsewhere is not followed
    write_file(dir.path / "elsewhere", "#191c1a\n");
    fs::create_symlink(dir.path / "elsewhere", file_in(dir));
    EXPECT_FALSE(wb::load(dir.path));
  }
  {
    TempDir dir;  // a FIFO in its place must not hang the reader
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // regression would show as a stuck test rather than a failed check.
    ASSERT_EQ(::mkfifo(file_in(dir).c_str(), 0600), 0);
    EXPECT_FALSE(wb::load(dir.path));
  }
  {
    TempDir dir;
    fs::create_directory(file_in(dir));
    EXPECT_FALSE(wb::load(dir.path));
    EXPECT_FALSE(wb::save(dir.path, {1, 2, 3})) << "a directory is not replaced";
    EXPECT_TRUE(fs::is_directory(file_in(dir)));
    // The one entry left is the directory itself.
    EXPECT_EQ(entries(dir.path), 1u) << "the temporary is removed after a failed rename";
  }
}

// The link's target must keep its text while the link gives way to a regular file, which is what a
// rename over the name does and a write through it would not.
TEST(WindowBackgroundFile, SaveReplacesALinkInsteadOfWritingThroughIt) {
  TempDir dir;
  write_file(dir.path / "victim", "keep");
  fs::create_symlink(dir.path / "victim", file_in(dir));
  ASSERT_TRUE(wb::save(dir.path, {0x19, 0x1c, 0x1a}));
  EXPECT_EQ(read_file(dir.path / "victim"), "keep");
  EXPECT_FALSE(fs::is_symlink(file_in(dir)));
  EXPECT_EQ(wb::load(dir.path), (wb::Rgb{0x19, 0x1c, 0x1a}));
}

TEST(WindowBackgroundColour, ParsesAndFormats) {
  // A zero channel checks the padding: 0 becomes "00", not "0".
  EXPECT_EQ(wb::format({0, 0xab, 0xff}), "#00abff");
  EXPECT_EQ(wb::parse("#00ABff"), (wb::Rgb{0, 0xab, 0xff}));
  EXPECT_FALSE(wb::parse("00abff"));
  EXPECT_FALSE(wb::parse("#00abf"));
  EXPECT_FALSE(wb::parse("rgb(0,0,0)"));
}
