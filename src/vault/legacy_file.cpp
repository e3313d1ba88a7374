#include "vault/legacy_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/encoding.hpp"

namespace secrets {
namespace {

namespace fs = std::filesystem;
constexpr const char* kFile = "credentials.json";
constexpr const char* kTempFile = "credentials.json.tmp";

std::string os_error(int err) {
  return std::generic_category().message(err);
}

core::Result<CredMap> parse_map(std::string_view text) {
  auto root = QTRY(core::json::parse(text));
  if (!root.is_object()) return core::Err("not an object");
  CredMap map;
  for (const auto& m : root.members) {
    auto creds = QTRY(read_creds(m.value));
    // A key given twice makes the whole file unreadable rather than picking one.
    if (!map.emplace(m.key, std::move(creds)).second) return core::Err("duplicate key");
  }
  return map;
}

// Writes all of `bytes` to a fresh 0600 file and flushes it to disk, so the
// rename that follows never exposes a partly written file.
core::Status write_private(const fs::path& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return core::Err(os_error(errno));
  // An older temporary file may have other permissions; tighten before writing.
  (void)::fchmod(fd, 0600);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return core::Err(os_error(err));
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return core::Err(os_error(err));
  }
  if (::close(fd) != 0) return core::Err(os_error(errno));
  return {};
}

}  // namespace

fs::path vault_dir() {
  std::string home;
  if (const char* h = std::getenv("HOME"); h && core::encoding::valid_utf8(h)) home = h;
  fs::path base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x && core::encoding::valid_utf8(x))
    base = x;
  else
    base = fs::path(home) / ".config";
  return base / "ai.corvane.quillon";
}

CredMap read_map(const fs::path& dir) {
  std::ifstream in(dir / kFile, std::ios::binary);
  if (!in) return {};
  std::stringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return {};
  const std::string text = buf.str();
  if (!core::encoding::valid_utf8(text)) return {};
  auto map = parse_map(text);
  return map ? std::move(*map) : CredMap{};
}

core::Status write_map(const fs::path& dir, const CredMap& map) {
  if (map.empty()) {
    std::error_code ec;
    fs::remove(dir / kFile, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      return core::Err("remove legacy credentials: " + ec.message());
    return {};
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return core::Err("mkdir " + dir.string() + ": " + ec.message());
  (void)::chmod(dir.c_str(), 0700);

  std::string bytes;
  try {
    core::json::OrderedJson out = core::json::OrderedJson::object();
    for (const auto& [key, creds] : map) out[key] = to_json(creds);
    bytes = out.dump(2);
  } catch (const std::exception& e) {
    return core::Err(e.what());
  }
  const fs::path tmp = dir / kTempFile;
  if (auto st = write_private(tmp, bytes); !st) return core::Err("write creds: " + st.error());
  if (::rename(tmp.c_str(), (dir / kFile).c_str()) != 0)
    return core::Err("commit creds: " + os_error(errno));
  return {};
}

}  // namespace secrets
