// The file commands through their table, as the page calls them: the modes
// they run in, the page's log lines, and the refusals that need no window.
#include "desktop_files/commands.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>

#include "../../support/command_call.hpp"
#include "../../support/temp_dir.hpp"

namespace {

using dispatch::Mode;

// Runs a command through the table under a window label, since grants and log lines both depend on
// which window is calling.
dispatch::Outcome call(const std::string& name, const nlohmann::json& args,
                       const std::string& window = "main") {
  return command_call::run(desktop_files::commands(), name, args, {.window = window});
}

TEST(FileCommands, RunWhereTheyMust) {
  // The size check and the lookups work together: six entries in the table and six different names
  // found mean that it holds no command beyond these. A new command has to be added here with its
  // mode.
  const std::pair<const char*, Mode> want[] = {
      {"file_drop_manifest", Mode::sync}, {"file_drop_read", Mode::async},
      {"remote_dir_create", Mode::sync},  {"remote_file_write", Mode::async},
      {"start_file_drag", Mode::sync},    {"desktop_files_log", Mode::sync},
  };
  ASSERT_EQ(desktop_files::commands().size(), std::size(want));
  for (auto [name, mode] : want) {
    const auto* c = dispatch::find(desktop_files::commands(), name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->mode, mode) << name;
  }
}

// Points the data folder at a temporary directory for the length of a test, so log lines neither
// reach the user's real log nor mix between tests.
class LogCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied before setenv, which may invalidate the pointer from getenv. The
    // optional keeps "was not set" apart from "was set to nothing", so TearDown restores either
    // one exactly.
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) saved_ = old;
    setenv("XDG_DATA_HOME", (dir_.path / "data").c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  std::string log() {
    return read_file(dir_.path / "data/ai.corvane.quillon/logs/desktop-files.log");
  }
  TempDir dir_;
  std::optional<std::string> saved_;
};

TEST_F(LogCommand, WritesTheWindowsLabelBeforeTheLine) {
  auto empty = call("desktop_files_log", {{"line", ""}});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->value.is_null());
  // The newline inside the text is dropped and not replaced, giving "send a.txt256 KiB", so a page
  // cannot start a log line of its own. The empty line before it still leaves its stamp and label.
  auto traced = call("desktop_files_log", {{"line", "send a.txt\n256 KiB"}}, "desktop-ada");
  ASSERT_TRUE(traced.ok());
  EXPECT_TRUE(std::regex_match(
      log(), std::regex(R"([0-9-]+ [0-9:.]+ \+00:00:00 \[main\] \n)"
                        R"([0-9-]+ [0-9:.]+ \+00:00:00 \[desktop-ada\] send a.txt256 KiB\n)")))
      << log();
}

TEST_F(LogCommand, StillAnswersWhenTheLogCannotBeWritten) {
  // A plain file in this place makes creating the log folder below it fail, whatever rights the
  // test runs with.
  write_file(dir_.path / "data", "a file where the folder would go");
  auto r = call("desktop_files_log", {{"line", "lost"}});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->value.is_null());
}

TEST(FileCommands, RefuseBadArgumentsBeforeTheyRun) {
  // A negative offset fails while the arguments are converted and gives a sentence naming the
  // argument. The two calls after it convert well and are refused by short codes instead.
  auto r = call("file_drop_read", {{"source", "/x"}, {"offset", -1}, {"len", 4}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().get<std::string>().find("invalid args `offset`"), std::string::npos);
  auto drag = call("start_file_drag", {{"id", "drop.0001"}, {"names", {"a"}}});
  ASSERT_FALSE(drag.ok());
  EXPECT_EQ(drag.error(), "bad_request");
  auto dir = call("remote_dir_create", {{"id", "1234567"}, {"path", "a"}});
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "bad_id");
}

// Without a recorded drop the manifest is an empty success, while a read is an error even for a
// path that exists. The log fixture is used so that anything logged on the way lands in the
// temporary folder.
TEST_F(LogCommand, AWindowWithoutAGrantSeesNothing) {
  auto m = call("file_drop_manifest", nlohmann::json::object());
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->text, R"({"items":[],"totalBytes":0,"skipped":0})");
  auto r = call("file_drop_read", {{"source", "/"}, {"offset", 0}, {"len", 4}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "not_granted");
}

}  // namespace
