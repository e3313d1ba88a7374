#pragma once
// Which files may be attached to a message: process-wide, granted when the
// user drops or picks them, each for one day. The page names files by path;
// only paths granted here may be read and sent.
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace attachments {

class AttachmentGrants {
 public:
  // Monotonic: a clock set back or forward does not move a grant's day.
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kValidFor{86'400};

  // Drops grants that are a day old or older, then grants each path that
  // resolves to a canonical path (links resolved, relative paths taken from
  // the current directory), stamped `now`. Returns the canonical paths, in
  // the order given, as UTF-8 (invalid bytes replaced by U+FFFD). Touches the
  // file system: call it off the UI thread where it can be.
  std::vector<std::string> grant(const std::vector<std::filesystem::path>& paths,
                                 Clock::time_point now);
  std::vector<std::string> grant(const std::vector<std::filesystem::path>& paths) {
    return grant(paths, Clock::now());
  }

  // Whether `path` (resolved to its canonical form) holds a grant younger than a day.
  bool is_granted(const std::filesystem::path& path, Clock::time_point now) const;

  std::size_t size() const;

  // The grant time of an already canonical path, if any (expired included).
  std::optional<Clock::time_point> granted_at(const std::filesystem::path& canonical) const;

 private:
  mutable std::mutex m_;
  std::map<std::filesystem::path, Clock::time_point> grants_;
};

// The bytes of a path as UTF-8, every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(const std::string& bytes);

}  // namespace attachments
