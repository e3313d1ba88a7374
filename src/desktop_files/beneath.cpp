/*
 * Opens, creates, lists and deletes folders relative to open descriptors, so a folder renamed
 * midway does not change which one is being worked on. Fd owns a descriptor and closes it when
 * replaced or destroyed. Both walks use each_component to move one Fd down a level at a time, and
 * beneath_error turns a refused step into an error text. The removers recurse through names_in and
 * pass over what they can't remove.
 */
#include "desktop_files/beneath.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "desktop_files/remote.hpp"

namespace desktop_files {

// Closes the descriptor held so far, which lets a walk reassign one Fd at each level without
// leaking. Without the self check, an Fd assigned to itself would close its descriptor and keep
// the dead number.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd open_own_folder(const std::filesystem::path& path) {
  // A path such as "a/drops/" has an empty last name, so trailing slashes are stripped until
  // "drops" can be opened by itself. O_NOFOLLOW then applies to that name; links in the parent
  // path are still followed.
  auto p = path;
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  if (!p.has_filename() || p.filename() == "." || p.filename() == "..") return Fd{};
  const auto parent = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  Fd up{::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!up) return Fd{};
  Fd folder{
      ::openat(up.get(), p.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  struct stat st {};
  // Type and owner are read from the open descriptor, not the path, so they belong to the very
  // folder that is returned.
  if (!folder || ::fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::geteuid())
    return Fd{};
  return folder;
}

// The whole list is read before it is returned, so callers can delete entries while going through
// it. The copied descriptor shares its read position with `dir`, hence the rewind. A folder that
// can't be read gives an empty list, just like an empty one.
std::vector<std::string> names_in(int dir) {
  std::vector<std::string> names;
  // fdopendir takes its descriptor over, so it gets a copy of its own.
  const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return names;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return names;
  }
  ::rewinddir(d);
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

void remove_tree_at(int dir, const std::string& name) {
  struct stat st {};
  // The entry itself is examined, not what a link points to: a link is unlinked and its target
  // left alone.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    Fd sub{::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (sub)
      for (const auto& inner : names_in(sub.get())) remove_tree_at(sub.get(), inner);
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
  } else {
    ::unlinkat(dir, name.c_str(), 0);
  }
}

void remove_files_at(int dir, const std::string& name, std::string_view prefix) {
  Fd sub{::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (!sub) return;
  for (const auto& inner : names_in(sub.get())) {
    struct stat st {};
    if (::fstatat(sub.get(), inner.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Folders are entered whatever their name and are themselves kept; the prefix is matched only
    // against regular files.
    if (S_ISDIR(st.st_mode))
      remove_files_at(sub.get(), inner, prefix);
    else if (S_ISREG(st.st_mode) && inner.starts_with(prefix))
      ::unlinkat(sub.get(), inner.c_str(), 0);
  }
}

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A component that is a link, or something other than a folder, is a path
// the far side may not take.
core::Unexpected<std::string> beneath_error(int error_number) {
  if (error_number == ELOOP || error_number == ENOTDIR || error_number == EXDEV)
    return core::Err("bad_path");
  return core::Err(io_error_text(error_number));
}

// Calls `step` with each "/"-separated component of `rel` in order.
template <class Step>
core::Status each_component(std::string_view rel, Step&& step) {
  // For "a/b" the steps get "a" and "b", then start is 4, past the size of 3, and the loop ends.
  // An empty `rel` still makes one step, with an empty name.
  for (std::size_t start = 0; start <= rel.size();) {
    auto slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    QTRY_VOID(step(std::string(rel.substr(start, slash - start))));
    start = slash + 1;
  }
  return {};
}

}  // namespace

core::Result<Fd> open_dir_beneath(int dir, std::string_view rel, bool try_openat2) {
  if (try_openat2) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const std::string path(rel);
    const long fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
    if (fd >= 0) return Fd{static_cast<int>(fd)};
    // A kernel or sandbox without it answers ENOSYS (or EPERM): walk instead.
    if (errno != ENOSYS && errno != EPERM) return beneath_error(errno);
  }
  // The walk starts from a copy because each step closes the folder it leaves, and `dir` must stay
  // open for the caller.
  Fd at{::fcntl(dir, F_DUPFD_CLOEXEC, 0)};
  if (!at) return core::Err(io_error_text(errno));
  QTRY_VOID(each_component(rel, [&](const std::string& name) -> core::Status {
    Fd next{::openat(at.get(), name.c_str(), kDirFlags)};
    if (!next) return beneath_error(errno);
    at = std::move(next);
    return {};
  }));
  return at;
}

core::Result<Fd> make_dir_beneath(int dir, std::string_view rel, const MayMakeFolder& may_make) {
  Fd at{::fcntl(dir, F_DUPFD_CLOEXEC, 0)};
  if (!at) return core::Err(io_error_text(errno));
  QTRY_VOID(each_component(rel, [&](const std::string& name) -> core::Status {
    Fd next{::openat(at.get(), name.c_str(), kDirFlags)};
    // Permission is asked only when a component is missing, before it is made. If may_make
    // refuses, its error ends the walk, and folders made for earlier components stay.
    if (!next && errno == ENOENT) {
      QTRY_VOID(may_make());
      // EEXIST means something else made the name in the meantime. That is accepted here, since
      // the open that follows still refuses a link or a file.
      if (::mkdirat(at.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
        return core::Err(io_error_text(errno));
      next = Fd{::openat(at.get(), name.c_str(), kDirFlags)};
    }
    if (!next) return beneath_error(errno);
    at = std::move(next);
    return {};
  }));
  return at;
}

core::Result<Fd> open_drops_root(const std::filesystem::path& root, bool make) {
  if (make) {
    std::error_code ec;
    std::filesystem::create_directories(root.parent_path(), ec);
    if (ec) return core::Err(io_error_text(ec.value()));
    // The root is made apart from its parents with a plain mkdir, and whatever already stands
    // there is left for open_own_folder to judge: a link, a file or another user's folder ends as
    // "bad_path".
    if (::mkdir(root.c_str(), 0777) != 0 && errno != EEXIST) return core::Err(io_error_text(errno));
  }
  Fd folder = open_own_folder(root);
  if (!folder) return core::Err("bad_path");
  return folder;
}

}  // namespace desktop_files
