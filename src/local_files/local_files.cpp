#include "local_files/local_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/encoding.hpp"

namespace local_files {
namespace {

namespace fs = std::filesystem;

std::string os_error(int err) {
  return std::generic_category().message(err);
}

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now, for callers that need close's own error.
  int close() {
    int rc = ::close(fd);
    fd = -1;
    return rc;
  }
};

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
  if (S_ISSOCK(mode)) return "is a socket";
  if (S_ISLNK(mode)) return "is a symbolic link";
  return "is not a regular file";
}

core::Status write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Err(os_error(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// `name.tmp` (the fixed name older builds wrote through) and `name.tmp.<random>`.
bool temporary_of(std::string_view entry, std::string_view name) {
  if (!entry.starts_with(name)) return false;
  std::string_view rest = entry.substr(name.size());
  return rest == ".tmp" || (rest.starts_with(".tmp.") && rest.size() > 5);
}

// Removes the temporaries of `names` in `dir` but `own`: those untouched for
// the stale age, or with `Leftovers::all` every one. Directories stay.
void sweep_leftovers(const fs::path& dir, std::span<const std::string_view> names,
                     const std::string& own, Leftovers which) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return;
  const auto now = std::chrono::system_clock::now();
  while (dirent* e = ::readdir(d.get())) {
    std::string_view entry = e->d_name;
    if (entry == own) continue;
    auto name = std::find_if(names.begin(), names.end(),
                             [&](std::string_view n) { return temporary_of(entry, n); });
    if (name == names.end()) continue;
    struct stat st {};
    if (::fstatat(dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) continue;
    const auto changed = std::chrono::system_clock::from_time_t(st.st_mtime);
    const bool fixed_name = entry.size() == name->size() + 4;  // nothing writes it any more
    if (which == Leftovers::stale && !fixed_name &&
        now - changed < std::chrono::seconds(kStaleTemporarySeconds))
      continue;
    (void)::unlinkat(dirfd(d.get()), e->d_name, 0);
  }
}

std::string temporary_name(std::string_view name) {
  return std::string(name) + ".tmp." + core::encoding::hex_encode(core::encoding::random_bytes(8));
}

struct Reports {
  std::mutex mutex;
  std::map<std::string, std::string> reported;  // path → reason last reported
  std::vector<std::string> pending;
};

Reports& reports() {
  static Reports r;
  return r;
}

void say(std::vector<std::string>& pending, std::string text) {
  std::fprintf(stderr, "quillon: %s\n", text.c_str());
  pending.push_back(std::move(text));
  // A page that never asks must not make the list grow for ever.
  constexpr std::size_t kMaxPending = 32;
  if (pending.size() > kMaxPending) pending.erase(pending.begin());
}

}  // namespace

core::Result<std::optional<std::string>> read_regular(const fs::path& path, std::size_t max_bytes) {
  // Non-blocking, so a named pipe at this name cannot hold the open; no
  // symbolic link at the last step, so a link to /dev/zero is never opened.
  Fd f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (f.fd < 0) {
    int err = errno;
    if (err == ENOENT) return std::optional<std::string>{};
    if (err == ELOOP) return core::Err(std::string("is a symbolic link"));
    return core::Err("cannot be opened: " + os_error(err));
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return core::Err("cannot be read: " + os_error(errno));
  if (!S_ISREG(st.st_mode)) return core::Err(kind_of(st.st_mode));
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes)
    return core::Err("is larger than " + size_text(max_bytes));
  std::string text;
  text.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  // The file may grow while it is read; one byte past the cap is enough to know.
  for (;;) {
    if (done == text.size()) {
      if (text.size() > max_bytes) return core::Err("is larger than " + size_text(max_bytes));
      text.resize(std::min(max_bytes + 1, text.size() + 4096));
    }
    ssize_t n = ::read(f.fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Err("cannot be read: " + os_error(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return std::optional<std::string>(std::move(text));
}

core::Result<void, WriteFailure> replace(const fs::path& dir, std::string_view name,
                                         std::string_view bytes, Access access) {
  const mode_t mode = access == Access::Secret ? 0600 : 0666;
  std::string tmp_name;
  int fd = -1;
  // A name that already exists is never opened; a fresh one is drawn instead.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp_name = temporary_name(name);
    fd = ::open((dir / tmp_name).c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return core::ErrOf(WriteFailure{WriteStage::Create, os_error(errno)});
  Fd f(fd);
  const fs::path tmp = dir / tmp_name;
  auto fail = [&](WriteStage stage, int err) {
    (void)::unlink(tmp.c_str());
    return core::ErrOf(WriteFailure{stage, os_error(err)});
  };
  // The creation mask may have taken more than group and other away.
  if (access == Access::Secret) (void)::fchmod(f.fd, 0600);
  if (auto st = write_all(f.fd, bytes); !st) {
    (void)::unlink(tmp.c_str());
    return core::ErrOf(WriteFailure{WriteStage::Write, st.error()});
  }
  if (::fsync(f.fd) != 0) return fail(WriteStage::Write, errno);
  if (f.close() != 0) return fail(WriteStage::Write, errno);
  const fs::path target = dir / std::string(name);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(WriteStage::Commit, errno);
  // The rename itself reaches the disk with the folder's own sync.
  if (int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    (void)::fsync(d);
    ::close(d);
  }
  const std::string_view one[] = {name};
  sweep_leftovers(dir, one, tmp_name, Leftovers::stale);
  clear_report(target);
  return {};
}

void sweep_temporaries(const fs::path& dir, std::span<const std::string_view> names,
                       Leftovers which) {
  sweep_leftovers(dir, names, std::string(), which);
}

core::Status remove(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    int err = errno;
    // unlink says "Operation not permitted" for a directory; say what it is.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return core::Err(std::string("Is a directory"));
    return core::Err(os_error(err));
  }
  clear_report(path);
  return {};
}

void report_unusable(const fs::path& path, std::string_view reason) {
  Reports& r = reports();
  std::lock_guard lock(r.mutex);
  auto [it, fresh] = r.reported.try_emplace(path.string(), reason);
  if (!fresh) {
    if (it->second == reason) return;
    it->second = reason;
  }
  say(r.pending, "Could not use " + path.string() + ": it " + std::string(reason) +
                     ". It was left as it is and treated as empty.");
}

void clear_report(const fs::path& path) {
  Reports& r = reports();
  std::lock_guard lock(r.mutex);
  r.reported.erase(path.string());
}

std::vector<std::string> take_notices() {
  Reports& r = reports();
  std::lock_guard lock(r.mutex);
  return std::exchange(r.pending, {});
}

void notice(std::string text) {
  Reports& r = reports();
  std::lock_guard lock(r.mutex);
  say(r.pending, std::move(text));
}

}  // namespace local_files
