/*
 * Pairs each of the program's folders with the names of the files kept there and has their stale
 * temporaries removed. The names come from the modules that own the files, so the sweep follows a
 * renamed file.
 */
#include "app/leftovers.hpp"

#include <string_view>

#include "local_files/local_files.hpp"
#include "recording/download.hpp"
#include "signals/signals.hpp"
#include "store/store.hpp"
#include "vault/legacy_file.hpp"
#include "window_background/colour_file.hpp"

namespace app {

void sweep_leftover_temporaries(const OwnedFolders& folders) {
  using local_files::Leftovers;
  local_files::sweep_temporaries(folders.config, store::kFileNames, Leftovers::stale);
  const std::string_view config_names[] = {window_background::kFileName};
  local_files::sweep_temporaries(folders.config, config_names, Leftovers::stale);
  const std::string_view vault_names[] = {vault::kLegacyFileName};
  local_files::sweep_temporaries(folders.vault, vault_names, Leftovers::stale);
  const std::string_view data_names[] = {signals::kSpoolFileName, signals::kPanicFileName};
  local_files::sweep_temporaries(folders.data, data_names, Leftovers::stale);
  // Start-up passes an empty path when it found no cache directory.
  if (!folders.cache.empty()) recording::sweep_staging_leftovers(folders.cache);
}

}  // namespace app
