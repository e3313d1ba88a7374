/*
 * Checks where a save dialog opens and which file name it proposes. The first test covers the
 * choice of a fallback folder from two path strings, and the second prepares a real GTK chooser
 * and reads its folder and name back. Both build a SaveTree, so the expected folders exist on disk
 * until the test's scope ends. The chooser test also changes the working directory of the whole
 * process while it runs, and is skipped without a display.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "builtins/file_dialog.hpp"
#include "glib_ref/glib_ref.hpp"

namespace {

namespace fs = std::filesystem;

// A scratch tree: home/, home/Downloads/, home/Reports/ and a file in it.
struct SaveTree {
  // The process id keeps parallel runs apart. Members initialise in declaration order, so each
  // path must stay below the one it is built from.
  fs::path root = fs::temp_directory_path() / ("quillon-save-" + std::to_string(getpid()));
  fs::path home = root / "home";
  fs::path downloads = home / "Downloads";
  fs::path reports = home / "Reports";
  SaveTree() {
    fs::create_directories(downloads);
    fs::create_directories(reports);
    std::ofstream(reports / "q3.md") << "x";
  }
  ~SaveTree() {
    // With an error code remove_all does not throw on a filesystem error, which would end the
    // process from inside a destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

TEST(SaveFolder, IsTheDownloadFolderElseHome) {
  SaveTree t;
  // Never created, so a download folder that is set but absent falls back just like an unset or
  // empty one.
  const auto missing = t.home / "Gone";
  struct Case {
    const char* downloads;
    const char* home;
    fs::path expected;
  } cases[] = {
      {t.downloads.c_str(), t.home.c_str(), t.downloads},
      {nullptr, t.home.c_str(), t.home},
      {"", t.home.c_str(), t.home},
      {missing.c_str(), t.home.c_str(), t.home},
      {nullptr, nullptr, fs::path("/")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(builtins::save_folder_from(c.downloads, c.home), c.expected)
        << (c.downloads ? c.downloads : "(none)");
}

class SaveChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  }
};

TEST_F(SaveChooser, OpensWhereTheProposalSaysElseInTheFallback) {
  SaveTree t;
  // The working directory must never be where it opens.
  const auto before = fs::current_path();
  // Reports holds q3.md, so the bare proposal "q3.md" would match an existing path if it were
  // resolved from here.
  fs::current_path(t.reports);
  struct Case {
    std::optional<std::string> proposed;
    fs::path folder;
    std::string name;
  } cases[] = {
      {std::nullopt, t.downloads, ""},
      {"summary.md", t.downloads, "summary.md"},
      // A bare name that happens to match a folder in the working directory is a name.
      {"q3.md", t.downloads, "q3.md"},
      {t.reports.string(), t.reports, ""},
      {(t.reports / "q4.md").string(), t.reports, "q4.md"},
      {(t.home / "Gone" / "x.md").string(), t.downloads, "x.md"},
  };
  for (const auto& c : cases) {
    auto chooser = glib_ref::GRef<GtkWidget>::adopt(
        GTK_WIDGET(g_object_ref_sink(gtk_file_chooser_widget_new(GTK_FILE_CHOOSER_ACTION_SAVE))));
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser.get());
    builtins::prepare_save_chooser(fc, c.proposed, t.downloads);
    const std::string label = c.proposed.value_or("(none)");
    // The chooser takes its folder in from the main loop.
    char* folder = nullptr;
    // Polls without blocking and stops at the first folder reported. The bound turns a chooser
    // that never settles into a failed comparison instead of a hang.
    for (int i = 0; i < 10000 && !(folder = gtk_file_chooser_get_current_folder(fc)); ++i)
      g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(fs::path(folder ? folder : ""), c.folder) << label;
    g_free(folder);
    char* name = gtk_file_chooser_get_current_name(fc);
    EXPECT_EQ(std::string(name ? name : ""), c.name) << label;
    g_free(name);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(fc)) << label;
  }
  // Must come before `t` is destroyed, or the process would be left in a deleted directory.
  fs::current_path(before);
}

}  // namespace
