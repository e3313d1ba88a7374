/*
 * Writes a body to a hidden temporary file beside the target and renames it into place at the end.
 * A download hands the pending file to the connection as its sink, while bytes in memory are
 * written to it directly; both then call commit. Any earlier return destroys the pending file,
 * which closes and removes the temporary.
 */
#include "turns/download_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/encoding.hpp"

namespace turns {
namespace {

// A temporary file beside the target that becomes the target only when the
// whole body has been written and synced.
class PendingFile : public a2a::DownloadSink {
 public:
  explicit PendingFile(std::filesystem::path target)
      : target_(std::move(target)), shown_(target_.string()) {}
  // A copy would own the same descriptor and temporary file, and both would close and delete them.
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() override { discard(); }

  // Starting again drops what an earlier attempt wrote, so the new body begins in an empty file.
  core::Status begin() override {
    discard();
    // A bare name such as "a.txt" has no parent, so the current folder is used. Staying in the
    // target's folder lets the rename replace it without copying between file systems.
    std::filesystem::path dir = target_.parent_path();
    if (dir.empty()) dir = ".";
    temp_ = dir / ("." + target_.filename().string() + "." +
                   core::encoding::hex_encode(core::encoding::random_bytes(6)) + ".part");
    // O_EXCL refuses a name that already exists instead of writing into that file. For "a.txt" the
    // name is ".a.txt.", twelve hex digits and ".part".
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      // Forgetting the name keeps discard from removing a file that this object did not create.
      temp_.clear();
      return core::Err("create " + shown_ + ": " + std::strerror(errno));
    }
    return {};
  }

  core::Status write(std::string_view data) override {
    // One call may take only part of the data: if 4 of 10 bytes are written, the loop goes on with
    // the other 6. An interrupted call is repeated.
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return core::Err("write " + shown_ + ": " + std::strerror(errno));
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  // Puts the file in place; a body that never began still leaves an (empty) file.
  core::Status commit() {
    if (fd_ < 0) QTRY_VOID(begin());
    // The data is synced before the rename, so the target's name does not come to stand for
    // content that has not reached the disk.
    if (::fsync(fd_) != 0) return failed_write(errno);
    int fd = fd_;
    // The descriptor is given up before close, so a failing close is not followed by a second one
    // in discard.
    fd_ = -1;
    if (::close(fd) != 0) return failed_write(errno);
    std::error_code ec;
    std::filesystem::rename(temp_, target_, ec);
    if (ec) return core::Err("write " + shown_ + ": " + ec.message());
    // Until here `temp_` stays set, so a failed step leaves the temporary file for the destructor
    // to remove.
    temp_.clear();
    // The rename itself lasts only once the folder is synced.
    std::filesystem::path dir = target_.parent_path();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Errors are ignored from here on, since the complete file is already in place.
    if (dfd >= 0) {
      (void)::fsync(dfd);
      ::close(dfd);
    }
    return {};
  }

  // Can be called repeatedly: both fields are reset, and after a successful commit there is
  // nothing left to do.
  void discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
      std::error_code ec;
      std::filesystem::remove(temp_, ec);
      temp_.clear();
    }
  }

 private:
  core::Status failed_write(int error) const {
    return core::Err("write " + shown_ + ": " + std::strerror(error));
  }

  std::filesystem::path target_;
  // Error texts name the path the user chose, not the temporary one.
  std::string shown_;
  std::filesystem::path temp_;
  int fd_ = -1;
};

}  // namespace

core::Status download_to(a2a::Connection& connection, std::string_view uri,
                         const std::filesystem::path& path,
                         std::optional<core::CancellationToken> cancel) {
  PendingFile file(path);
  QTRY_VOID(connection.download(uri, file, std::move(cancel)));
  return file.commit();
}

core::Status save_bytes(std::string_view bytes, const std::filesystem::path& path) {
  PendingFile file(path);
  QTRY_VOID(file.begin());
  QTRY_VOID(file.write(bytes));
  return file.commit();
}

}  // namespace turns
