#include "attachments/read_attachments.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace attachments {
namespace {

std::string display_name(const std::filesystem::path& path) {
  const std::string last = path.filename().native();
  return lossy_utf8(last) == last ? last : std::string("file");
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string system_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

core::Result<std::string> read_bounded(const std::filesystem::path& canonical,
                                       const std::string& name, std::size_t max_bytes) {
  const auto read_error = [&](int error) {
    return core::Err("read " + name + ": " + system_text(error));
  };
  const auto too_large = [&] {
    return core::Err(name + " is larger than " + std::to_string(max_bytes >> 20) +
                     " MiB and can't be sent.");
  };
  // Non-blocking open, so a named pipe put in the file's place cannot hang
  // the send; only a regular file is read.
  Fd file{::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return read_error(errno);
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return read_error(errno);
  if (!S_ISREG(st.st_mode)) return core::Err("read " + name + ": not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return read_error(errno);
    }
    if (n == 0) break;
    // The file may grow while it is read; the cap holds all the same.
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) return too_large();
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace

core::Result<std::vector<a2a::Attachment>> read_attachments(const AttachmentGrants& grants,
                                                            const std::vector<std::string>& paths,
                                                            AttachmentGrants::Clock::time_point now,
                                                            std::size_t max_bytes) {
  std::vector<a2a::Attachment> out;
  out.reserve(paths.size());
  for (const auto& text : paths) {
    const std::filesystem::path path(text);
    const std::string name = display_name(path);
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    if (ec) return core::Err("read " + name + ": " + system_text(ec.value()));
    auto at = grants.granted_at(canonical);
    if (!at || now - *at >= AttachmentGrants::kValidFor)
      return core::Err(name + " can't be sent. Attach it again.");
    auto bytes = read_bounded(canonical, name, max_bytes);
    if (!bytes) return core::Err(std::move(bytes).error());
    out.push_back(a2a::Attachment{name, std::move(*bytes)});
  }
  return out;
}

core::Result<std::vector<a2a::Attachment>> read_attachments(const AttachmentGrants& grants,
                                                            const std::vector<std::string>& paths) {
  return read_attachments(grants, paths, AttachmentGrants::Clock::now());
}

}  // namespace attachments
