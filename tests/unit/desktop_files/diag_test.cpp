/*
 * Checks the diagnostic log from its text filter up to the finished file. diag_to creates the
 * folder if needed, moves an oversized log aside and appends a stamped line, while
 * strip_control_chars and log_time are also tested directly for their edges. The log files are
 * written to temporary folders, and the stamp is matched by pattern because diag_to takes no time
 * from its caller.
 */
#include "desktop_files/diag.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "../../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

TEST(Diag, WritesOneStampedLineWithoutControlCharacters) {
  TempDir dir;
  // The literal is split because "d" is a hex digit and would otherwise become part of the \x7f
  // escape.
  desktop_files::diag_to(dir.path / "logs",
                         "a\tb\nc\r\x7f"
                         "d");
  std::string text = read_file(dir.path / "logs" / "desktop-files.log");
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\d{4}-\d\d-\d\d \d{1,2}:\d\d:\d\d\.\d{1,9} \+00:00:00 abcd\n)")))
      << text;
}

// The size is checked before a line is written: a log exactly at the limit still takes "one",
// which puts it above. The next call moves that file to ".1" and starts afresh with "two".
TEST(Diag, RotatesOnlyAboveTheLimit) {
  TempDir dir;
  auto log = dir.path / "desktop-files.log";
  std::ofstream(log, std::ios::binary) << std::string(desktop_files::kLogRotateAbove, 'x');
  desktop_files::diag_to(dir.path, "one");
  EXPECT_FALSE(fs::exists(dir.path / "desktop-files.log.1"));
  auto before = fs::file_size(log);  // now above the limit
  desktop_files::diag_to(dir.path, "two");
  EXPECT_EQ(fs::file_size(dir.path / "desktop-files.log.1"), before);
  EXPECT_NE(read_file(log).find(" two\n"), std::string::npos);
  EXPECT_EQ(read_file(log).find("one"), std::string::npos);
}

TEST(StripControlChars, CountsOnlyKeptCharacters) {
  EXPECT_EQ(desktop_files::strip_control_chars(std::string(700, 'a'), 600), std::string(600, 'a'));
  // The three newlines do not use up the limit of 1, so the "a" behind them is kept.
  EXPECT_EQ(desktop_files::strip_control_chars("\n\n\nab", 1), "a");
  // The limit counts characters and not bytes: "é" takes two bytes and is kept whole.
  EXPECT_EQ(desktop_files::strip_control_chars("éé", 1), "é");
  EXPECT_EQ(desktop_files::strip_control_chars("a\xC2\x85"
                                               "b",
                                               10),
            "ab");  // C1 control NEL
}

TEST(LogTime, TrimsTheFractionButKeepsOneDigit) {
  using namespace std::chrono;
  // The hour has no leading zero, while minutes and seconds do. Trailing zeros of the fraction go,
  // so 500 ms gives ".5", but a whole second keeps ".0" and 1 ns needs all nine digits.
  sys_days day = year{2026} / 12 / 15;
  EXPECT_EQ(desktop_files::log_time(day + 3h + 4min + 5s + 500ms),
            "2026-12-15 3:04:05.5 +00:00:00");
  EXPECT_EQ(desktop_files::log_time(day + 13h), "2026-12-15 13:00:00.0 +00:00:00");
  EXPECT_EQ(desktop_files::log_time(day + 1ns), "2026-12-15 0:00:00.000000001 +00:00:00");
}

}  // namespace
