#pragma once
// Reading and replacing the program's own small files in the configuration
// directory, where anything may have been left in their place.
//
// A read takes only a regular file, never follows a symbolic link at the last
// step, never blocks on a named pipe, and stops at a size cap. A write never
// touches what it finds at the temporary name: the temporary file is created
// fresh under a name nobody can predict, synced and renamed over the target,
// so a symbolic link planted at either name is replaced, never followed.
//
// A file that is there but cannot be used is reported once: one line on
// standard error, and a notice the page takes with `take_notices`.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace local_files {

// The whole file; none when nothing exists at `path`. Any other failure is a
// short reason ("is a named pipe", "is larger than 1 MiB", "cannot be opened:
// Permission denied") for `report_unusable`.
core::Result<std::optional<std::string>> read_regular(const std::filesystem::path& path,
                                                      std::size_t max_bytes);

enum class Access {
  Shared,  // 0666 less the process's file-creation mask
  Secret,  // exactly 0600
};

enum class WriteStage { Create, Write, Commit };
struct WriteFailure {
  WriteStage stage;
  std::string cause;  // the operating system's text
};

// Replaces `dir/name` with `bytes` through a fresh temporary file beside it.
// `dir` must exist. Leftovers of writes that were killed half-way are removed.
core::Result<void, WriteFailure> replace(const std::filesystem::path& dir, std::string_view name,
                                         std::string_view bytes, Access access);

// How long a temporary file may sit untouched before it counts as a leftover
// of a killed write rather than the write of another process still running.
inline constexpr int kStaleTemporarySeconds = 60;

enum class Leftovers {
  stale,  // only those untouched for kStaleTemporarySeconds
  all,    // every one (the files they stand for are being removed)
};

// Removes what killed writes of the files `names` left in `dir`: entries
// named `<name>.tmp.<random>` (and `<name>.tmp`, the fixed name older builds
// wrote through), never a directory, never anything of another name.
// Start-up sweeps the stale ones of every file the program owns; sign-out
// all of those it removes, since they may hold what it removes.
void sweep_temporaries(const std::filesystem::path& dir, std::span<const std::string_view> names,
                       Leftovers which);

// Deletes the file (or symbolic link) at `path`; nothing there is success.
// A directory is never removed.
core::Status remove(const std::filesystem::path& path);

// Reports a file that exists but cannot be used; the same path and reason are
// reported only once, until the file is read, written or removed again.
void report_unusable(const std::filesystem::path& path, std::string_view reason);
// The file at `path` is fine again (read, written or removed).
void clear_report(const std::filesystem::path& path);
// The notices not yet shown to the user, oldest first; taking them empties the list.
std::vector<std::string> take_notices();
// A notice that is not about an unusable file (for example a file removed
// because it could not be read); also written to standard error.
void notice(std::string text);

}  // namespace local_files
