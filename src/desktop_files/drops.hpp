#pragma once
// Files dropped onto a window: each window's grant (the canonical paths of
// its last completed drop, honoured for 30 minutes on the monotonic clock),
// the tallies of drops arriving from a remote desktop, and the start-up sweep
// of the remote-drops cache.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace shell {
class App;
}

namespace desktop_files {

using Clock = std::chrono::steady_clock;

struct DropGrant {
  std::vector<std::filesystem::path> roots;
  Clock::time_point at;
};

// A window keeps at most one grant; an expired one stays in the map and is
// ignored. The lock is held only to store or copy, never across file calls.
struct DropGrants {
  static constexpr std::chrono::seconds kValidFor{1'800};
  std::mutex m;
  std::map<std::string, DropGrant> by_window;

  // The window's grant while it is younger than 30 minutes.
  std::optional<DropGrant> current(const std::string& label, Clock::time_point now);
  // Its roots, or none when it has no live grant.
  std::vector<std::filesystem::path> granted_roots(const std::string& label, Clock::time_point now);
};

// The running count of one incoming drop: bytes received, files begun and
// folders made (items, against the same limit).
struct DropTally {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t items() const { return files + folders; }
};

// A file being received is written under a temporary name in its own
// folder, this prefix and sixteen hexadecimal digits, and takes its name
// only with its last chunk: a drop cut short leaves no half file under a
// name the user is offered. No received name may start so.
inline constexpr std::string_view kPartialPrefix = ".quillon-part-";

struct RemoteDrops {
  static constexpr std::uint64_t kMaxBytes = 2'147'483'648;
  static constexpr std::uint64_t kMaxFiles = 5'000;
  // Drop ids are the far side's to choose, so the limits of one drop bound
  // nothing by themselves: all drops of one run together take at most four
  // drops' worth of bytes and items.
  static constexpr std::uint64_t kMaxTotalBytes = 4 * kMaxBytes;
  static constexpr std::uint64_t kMaxTotalItems = 4 * kMaxFiles;
  // A chunk is written only when the disk keeps this much free after it.
  static constexpr std::uint64_t kMinFreeBytes = 268'435'456;
  std::mutex m;
  std::map<std::string, DropTally> by_id;
  // What all drops took, counted only for what each was let in with.
  DropTally total;
  // The bytes free to this user on the file system of an open folder;
  // none when that cannot be read.
  std::function<std::optional<std::uint64_t>(int folder)> free_bytes = free_bytes_at;
  // The temporary name of each file begun and not yet finished, by drop id
  // and relative path.
  std::map<std::pair<std::string, std::string>, std::string> partial;

  // Counts a chunk of `bytes` (a first chunk also begins a file); false once
  // the drop is over either limit, or all drops would be. The additions
  // stay counted in the drop's tally either way, in the total only when let in.
  bool count(const std::string& id, std::uint64_t bytes, bool first);
  // Counts a folder about to be made in drop `id` as an item, the same way.
  bool count_folder(const std::string& id);

  static std::optional<std::uint64_t> free_bytes_at(int folder);
};

// Records a completed drop on `label`: keeps each path that resolves to a
// canonical path whose own metadata reads, logs the others and a summary to
// `log_dir`, and replaces the window's grant (also with an empty one).
void record_drop(DropGrants& grants, const std::optional<std::filesystem::path>& log_dir,
                 const std::string& label, const std::vector<std::filesystem::path>& paths,
                 Clock::time_point now);
void record_drop(shell::App& app, const std::string& label,
                 const std::vector<std::filesystem::path>& paths);

inline constexpr std::chrono::seconds kRemoteDropMaxAge{86'400};

// Removes each folder or symbolic link directly in `folder` last modified
// more than a day before `now` (a link itself, never what it points at);
// plain files and entries with an unreadable or future time stay. In the
// drops that stay, every temporary file of one never finished goes: the
// sweep runs before any chunk can arrive. Nothing is removed unless
// `folder` itself is a folder of this user, not a link.
void sweep_folder(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);
// The same for the `remote-drops` folder of the cache directory.
void sweep(shell::App& app);

// The name of an I/O error kind as the log writes it ("NotFound", …).
std::string error_kind_name(const std::error_code& ec);

}  // namespace desktop_files
