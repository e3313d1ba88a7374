#pragma once
// File calls on the remote-drops cache that never leave it: every folder is
// opened by descriptor, each step below it without following a symbolic
// link, so a link planted anywhere on the way is refused, not followed.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace desktop_files {

// An owned descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The folder at `path` itself, however it is spelled (a trailing "/"
// included), opened without following a link at its last component, and
// only when this user owns it; its parents are the user's own to arrange.
Fd open_own_folder(const std::filesystem::path& path);

// The names in the folder `dir` ("." and ".." left out); the descriptor stays open.
std::vector<std::string> names_in(int dir);

// Removes `name` in `dir` and, for a folder, everything in it, opening each
// folder below without following a link: a link is removed itself, never
// what it points at. Best effort: what cannot be removed stays.
void remove_tree_at(int dir, const std::string& name);

}  // namespace desktop_files
