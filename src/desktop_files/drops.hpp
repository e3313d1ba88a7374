#pragma once
// Files dropped onto a window: each window's grant (the readable canonical
// paths of its last completed drop, valid for 30 minutes), the cache of files
// arriving from a remote desktop, and its daily sweep.
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace shell {
class App;
}

namespace desktop_files {

using Clock = std::chrono::system_clock;

struct DropGrant {
  std::vector<std::filesystem::path> roots;
  Clock::time_point at;
};

struct DropGrants {
  static constexpr std::chrono::seconds kValidFor{1'800};
  std::mutex m;
  std::map<std::string, DropGrant> by_window;

  // The window's grant while it is younger than 30 minutes.
  std::optional<DropGrant> current(const std::string& label, Clock::time_point now);
};

// One incoming transfer from a remote desktop, by drop id.
struct RemoteDrop {
  std::filesystem::path root;
};

struct RemoteDrops {
  std::mutex m;
  std::map<std::string, RemoteDrop> by_id;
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

// Removes each entry of `folder` last modified more than a day before `now`;
// entries with an unreadable or future time stay. Never fails.
void sweep_folder(const std::filesystem::path& folder, std::filesystem::file_time_type now);
// The same for the `remote-drops` folder of the cache directory.
void sweep(shell::App& app);

// The name of an I/O error kind as the log writes it ("NotFound", …).
std::string error_kind_name(const std::error_code& ec);

}  // namespace desktop_files
