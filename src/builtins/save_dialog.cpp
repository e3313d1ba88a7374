// Where a save dialog opens. GTK starts a save chooser in the program's
// working directory, which for a desktop launch is wherever the launcher
// happened to be; people look for what they saved in their download folder.
#include <gtk/gtk.h>

#include "builtins/file_dialog.hpp"

namespace builtins {

std::filesystem::path save_folder_from(const char* downloads, const char* home) {
  if (downloads && *downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
  if (home && *home) return home;
  return std::filesystem::path("/");
}

std::filesystem::path save_dialog_folder() {
  return save_folder_from(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
}

void prepare_save_chooser(GtkFileChooser* chooser, const std::optional<std::string>& proposed,
                          const std::filesystem::path& fallback_folder) {
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  std::filesystem::path folder = fallback_folder;
  std::string name;
  if (proposed && !proposed->empty()) {
    // Only a full path names a folder: a bare name is a name, whatever the
    // working directory holds.
    const std::filesystem::path p(*proposed);
    if (p.is_absolute() && g_file_test(proposed->c_str(), G_FILE_TEST_IS_DIR)) {
      folder = p;
    } else if (p.is_absolute() && g_file_test(p.parent_path().c_str(), G_FILE_TEST_IS_DIR)) {
      folder = p.parent_path();
      name = p.filename().string();
    } else {
      name = p.filename().string();
    }
  }
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
}

}  // namespace builtins
