/*
 * Keeps account of what windows were given and what remote drops may store, and clears old drops
 * from the cache. A completed local drop is resolved to canonical paths and stored as the window's
 * grant, which later reads fetch as a copy until it expires. Incoming chunks and folders are
 * counted per drop and over all drops, each under the one lock of the tallies, and refused once a
 * limit is passed. The sweep works through an opened folder descriptor, so its checks and removals
 * concern the same folder.
 */
#include "desktop_files/drops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "desktop_files/beneath.hpp"
#include "desktop_files/diag.hpp"
#include "paths/paths.hpp"
#include "shell/app.hpp"

namespace desktop_files {

std::optional<DropGrant> DropGrants::current(const std::string& label, Clock::time_point now) {
  std::lock_guard lock(m);
  auto it = by_window.find(label);
  // A grant aged exactly 1,800 seconds has already expired.
  if (it == by_window.end() || now - it->second.at >= kValidFor) return std::nullopt;
  return it->second;
}

std::vector<std::filesystem::path> DropGrants::granted_roots(const std::string& label,
                                                             Clock::time_point now) {
  auto grant = current(label, now);
  return grant ? std::move(grant->roots) : std::vector<std::filesystem::path>{};
}

namespace {

// Saturating: a tally that went over stays over.
std::uint64_t plus(std::uint64_t a, std::uint64_t b) {
  // Compared before adding, since the unsigned sum would otherwise wrap to a small number and pass
  // the limits.
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

}  // namespace

bool RemoteDrops::count(const std::string& id, std::uint64_t bytes, bool first) {
  std::lock_guard lock(m);
  DropTally& tally = by_id[id];
  // Counted before the check, so a refused chunk keeps the drop over its limit: at 2,147,483,600
  // bytes a chunk of 100 gives 2,147,483,700, above 2,147,483,648, and later chunks of that id are
  // refused too.
  tally.bytes = plus(tally.bytes, bytes);
  if (first) ++tally.files;
  if (tally.bytes > kMaxBytes || tally.items() > kMaxFiles) return false;
  // Worked out on a copy, so that a chunk refused here leaves the shared total as it was and other
  // drops keep their room.
  const DropTally after{plus(total.bytes, bytes), total.files + (first ? 1 : 0), total.folders};
  if (after.bytes > kMaxTotalBytes || after.items() > kMaxTotalItems) return false;
  total = after;
  return true;
}

bool RemoteDrops::count_folder(const std::string& id) {
  std::lock_guard lock(m);
  DropTally& tally = by_id[id];
  ++tally.folders;
  // The total is tested before its increment, hence >=: at 19,999 items one more folder is let in,
  // at 20,000 none.
  if (tally.items() > kMaxFiles || total.items() >= kMaxTotalItems) return false;
  ++total.folders;
  return true;
}

std::optional<std::uint64_t> RemoteDrops::free_bytes_at(int folder) {
  struct statvfs vfs {};
  if (::fstatvfs(folder, &vfs) != 0) return std::nullopt;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1,000 blocks of 4,096
  // bytes give 4,096,000. A product too large for 64 bits saturates.
  const std::uint64_t blocks = vfs.f_bavail, size = vfs.f_frsize;
  return size != 0 && blocks > UINT64_MAX / size ? UINT64_MAX : blocks * size;
}

std::string error_kind_name(const std::error_code& ec) {
  switch (ec.value()) {
    case ENOENT:
      return "NotFound";
    case EACCES:
    case EPERM:
      return "PermissionDenied";
    case ENOTDIR:
      return "NotADirectory";
    case ELOOP:
      return "FilesystemLoop";
    case ENAMETOOLONG:
      return "InvalidFilename";
    case EIO:
      return "Other";
    default:
      return "Uncategorized";
  }
}

namespace {

void log_line(const std::optional<std::filesystem::path>& dir, const std::string& line) {
  if (dir) diag_to(*dir, line);
}

std::chrono::system_clock::time_point modified(const struct stat& st) {
  using namespace std::chrono;
  return system_clock::time_point(duration_cast<system_clock::duration>(
      seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

void record_drop(DropGrants& grants, const std::optional<std::filesystem::path>& log_dir,
                 const std::string& label, const std::vector<std::filesystem::path>& paths,
                 Clock::time_point now) {
  std::vector<std::filesystem::path> roots;
  for (const auto& p : paths) {
    std::error_code ec;
    // Links are resolved here, so the grant covers the target and can be compared with the
    // canonical path that read_slice computes.
    auto canonical = std::filesystem::canonical(p, ec);
    if (!ec) {
      struct stat st {};
      if (lstat(canonical.c_str(), &st) != 0) ec = std::error_code(errno, std::generic_category());
    }
    if (ec) {
      // The line carries the kind and number of the error but not the path. The remaining paths
      // are still tried.
      log_line(log_dir, "grant window=" + label + " unreadable kind=" + error_kind_name(ec) +
                            " os=" + (ec.value() ? std::to_string(ec.value()) : "none"));
      continue;
    }
    roots.push_back(std::move(canonical));
  }
  log_line(log_dir, "grant window=" + label + " dropped=" + std::to_string(paths.size()) +
                        " readable=" + std::to_string(roots.size()));
  std::lock_guard lock(grants.m);
  grants.by_window[label] = DropGrant{std::move(roots), now};
}

void record_drop(shell::App& app, const std::string& label,
                 const std::vector<std::filesystem::path>& paths) {
  auto grants = app.state<DropGrants>();
  if (!grants) return;
  auto dir = paths::log_dir();
  record_drop(*grants, dir ? std::optional(*dir) : std::nullopt, label, paths, Clock::now());
}

void sweep_folder(const std::filesystem::path& folder, std::chrono::system_clock::time_point now) {
  // The folder itself as it is: a link there, or a folder someone else
  // owns, is not the cache, and nothing in it is ours to remove.
  const Fd top = open_own_folder(folder);
  if (!top) return;
  // The names are collected before anything is removed, so removals cannot disturb the listing.
  for (const auto& name : names_in(top.get())) {
    struct stat st {};
    // A link is judged by its own time, not by that of its target.
    if (::fstatat(top.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const bool folder_entry = S_ISDIR(st.st_mode);
    if (!folder_entry && !S_ISLNK(st.st_mode)) continue;
    const auto mtime = modified(st);
    // The future case comes first, as the age would be negative there. An entry exactly 86,400
    // seconds old stays.
    if (mtime > now || now - mtime <= kRemoteDropMaxAge) {
      if (folder_entry) remove_files_at(top.get(), name, kPartialPrefix);
      continue;
    }
    remove_tree_at(top.get(), name);
  }
}

void sweep(shell::App&) {
  auto cache = paths::cache_dir();
  if (!cache) return;
  sweep_folder(*cache / "remote-drops", std::chrono::system_clock::now());
}

}  // namespace desktop_files
