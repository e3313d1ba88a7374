#pragma once
// The native open dialog of the dialog family for the program's own
// commands: several files, parented to the calling window; and where every
// save dialog of the program opens.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "dispatch/call.hpp"

typedef struct _GtkFileChooser GtkFileChooser;

namespace builtins {

// Waits (on the calling task, never on the UI thread) for the user's choice:
// the chosen paths, empty when the dialog was cancelled or never answered.
// Fails only when the call has no window to parent the dialog to.
core::Result<std::vector<std::string>> choose_files(const dispatch::Call& call);

// The user's download folder when it is a directory, else `home`, else "/".
std::filesystem::path save_folder_from(const char* downloads, const char* home);
// The same for this user, by the desktop's own folder settings.
std::filesystem::path save_dialog_folder();

// Readies a save chooser: it asks before overwriting and opens in the folder
// a full `proposed` path names (a folder, or an existing file's folder), else in
// `fallback_folder`, with the proposed file's name filled in.
void prepare_save_chooser(GtkFileChooser* chooser, const std::optional<std::string>& proposed,
                          const std::filesystem::path& fallback_folder);

}  // namespace builtins
