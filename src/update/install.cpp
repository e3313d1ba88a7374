/*
 * Swaps a file on disk through a sibling temporary, and re-executes a program within the current
 * process. The temporary is written, given its mode, synced and closed before the rename; an error
 * up to and including the rename unlinks it. The two functions share no state.
 */
#include "update/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace update {
namespace {

std::string os_error(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

core::Status install_appimage(const std::filesystem::path& target, std::string_view package) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return core::Err(os_error("cannot read", target));
  std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  // Same directory as the target, because rename cannot cross filesystems.
  std::string tmpl = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return core::Err(os_error("cannot create a temporary file in", dir));
  std::filesystem::path tmp(name.data());
  // Callers build the text first, so errno is read before close and unlink can change it.
  auto fail = [&](std::string text) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return core::Err(std::move(text));
  };
  for (std::size_t done = 0; done < package.size();) {
    ssize_t n = ::write(fd, package.data() + done, package.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error("cannot write", tmp));
    }
    done += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file as 0600, so without this the executable bit would be lost.
  if (::fchmod(fd, st.st_mode & 07777) != 0) return fail(os_error("cannot set the mode of", tmp));
  if (::fsync(fd) != 0) return fail(os_error("cannot flush", tmp));
  int closed = ::close(fd);
  // Keeps fail from closing the descriptor twice.
  fd = -1;
  if (closed != 0) return fail(os_error("cannot close", tmp));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(os_error("cannot replace", target));
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

core::Status restart_executable(const std::filesystem::path& executable) {
  std::vector<std::string> args{executable.string()};
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  // Each pass takes the text between two NULs: for "app\0-v\0x\0", start 3 and end 6 give "-v",
  // then 6 and 8 give "x". Empty arguments are kept.
  std::size_t start = all.find('\0');  // skip our own argv[0]
  while (start != std::string::npos && start + 1 < all.size()) {
    std::size_t end = all.find('\0', start + 1);
    args.push_back(all.substr(start + 1, end == std::string::npos ? end : end - start - 1));
    start = end;
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // These pointers refer into args, which must not change before execv.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(executable.c_str(), argv.data());
  const int failed = errno;
  return core::Err("cannot start " + executable.string() + ": " + std::strerror(failed));
}

}  // namespace update
