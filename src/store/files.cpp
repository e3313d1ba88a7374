#include "store/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/encoding.hpp"

namespace store::files {
namespace {

namespace fs = std::filesystem;

std::string os_error(int err) {
  return std::generic_category().message(err);
}

core::Status write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Err(os_error(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

core::Status write_file(const fs::path& path, const std::string& bytes, bool sync) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return core::Err(os_error(errno));
  auto st = write_all(fd, bytes);
  if (st && sync && ::fsync(fd) != 0) st = core::Err(os_error(errno));
  if (::close(fd) != 0 && st) st = core::Err(os_error(errno));
  return st;
}

}  // namespace

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = buf.str();
  if (!core::encoding::valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<core::json::Node> read_json(const fs::path& path) {
  auto text = read_text(path);
  if (!text) return std::nullopt;
  auto node = core::json::parse(*text);
  if (!node) return std::nullopt;
  return std::move(*node);
}

core::Status write(const fs::path& dir, const std::string& name, const std::string& bytes,
                   Mode mode) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return core::Err(ec.message());
  const fs::path target = dir / name;
  if (mode == Mode::InPlace) return write_file(target, bytes, false);
  const fs::path tmp = dir / (name + ".tmp");
  QTRY_VOID(write_file(tmp, bytes, true));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return core::Err(os_error(errno));
  return {};
}

core::Status remove(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return core::Err(ec.message());
  return {};
}

core::Result<std::string> dump(const core::json::OrderedJson& value, bool pretty) {
  try {
    return pretty ? value.dump(2) : value.dump();
  } catch (const std::exception& e) {
    return core::Err(e.what());
  }
}

}  // namespace store::files
