#pragma once
// File calls on the remote-drops cache that never leave it: every folder is
// opened by descriptor, each step below it without following a symbolic
// link, so a link planted anywhere on the way is refused, not followed.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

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

// In the folder `name` in `dir` and every folder below it (no link
// followed), removes each regular file whose name starts with `prefix`.
void remove_files_at(int dir, const std::string& name, std::string_view prefix);

// The folder `rel` (a clean relative path) beneath the folder `dir`, no
// component a link: openat2 confined beneath `dir` with no link resolved
// where the kernel has it (`try_openat2`), else one component at a time,
// each opened without following a link. "bad_path" when a component is a
// link or no folder, the I/O error text otherwise.
core::Result<Fd> open_dir_beneath(int dir, std::string_view rel, bool try_openat2 = true);

// Called before each folder is made; false refuses it, with the text.
using MayMakeFolder = std::function<core::Status()>;

// The same, making each missing component (0777 less the mask) once
// `may_make` allows it; a folder that is already there is no error.
core::Result<Fd> make_dir_beneath(int dir, std::string_view rel, const MayMakeFolder& may_make);

// The remote-drops folder `root`, made with its parents when `make` is set,
// opened as open_own_folder does: "bad_path" when it is a link or not this
// user's folder, the I/O error text when it cannot be made.
core::Result<Fd> open_drops_root(const std::filesystem::path& root, bool make);

}  // namespace desktop_files
