#pragma once
// The temporaries that killed writes left beside the program's own files.
// A write sweeps those of its file, but only when that file is written again,
// and a temporary of coordinator.json holds the email: start-up sweeps the
// stale ones of every file the program owns.
#include <filesystem>

namespace app {

struct OwnedFolders {
  std::filesystem::path config;  // the store's files, the window background
  std::filesystem::path vault;   // the legacy credentials file
  std::filesystem::path data;    // the signal spool and the panic record
  std::filesystem::path cache;   // the transcript downloads' staging folders
};

// Removes the stale temporaries of every file the program keeps in these
// folders, and the staging folders of downloads killed half-way; anything
// of another name is left alone.
void sweep_leftover_temporaries(const OwnedFolders& folders);

}  // namespace app
