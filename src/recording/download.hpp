#pragma once
// Saving a recording's transcript where the user chooses: the recording is
// read, its transcript entry found, a location asked for, the content
// streamed into a private staging folder in the cache directory under a
// 500,000,000-byte cap and checked against its announced size, then copied
// to the location. The copy goes through a temporary file beside the
// location that replaces it only once complete and synced, so a failed
// save never destroys the file it would have replaced. The staging folder
// is removed on every path once it was made.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "voice/requests.hpp"

namespace recording {

inline constexpr std::uint64_t kMaxDownload = 500'000'000;
inline constexpr int kDownloadSeconds = 300;
inline constexpr std::string_view kStagingPrefix = "recording-export-";
// Downloads running at once, each holding a thread and, once the content
// flows, a staging file; one more is refused with "Recording download is
// busy".
inline constexpr std::size_t kMaxPendingDownloads = 8;

// Asks where to save, proposing the given name: a path, none when the user
// cancelled, or the dialog's failure text.
using SaveChooser =
    std::function<core::Result<std::optional<std::filesystem::path>>(const std::string& proposed)>;
using CacheDir = std::function<core::Result<std::filesystem::path>()>;

struct DownloadServices {
  voice::SessionSource session;
  SaveChooser choose;
  CacheDir cache_dir;
};

// Done (saved, or cancelled in the dialog) or the failure's text.
core::Status recording_download(const std::string& session_id, const std::string& kind,
                                const DownloadServices& services);

// Removes the staging folders that downloads killed half-way left in the
// cache directory: only folders named exactly like a staging folder, owned
// by this user, and not in use by a download of this run; links and
// anything else stay.
void sweep_staging_leftovers(const std::filesystem::path& cache_dir);

// Copies `from` over `to` through a new temporary file in `to`'s folder,
// synced before it is renamed into place; on failure `to` is as it was.
core::Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace recording
