#include "window_background/colour_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

namespace window_background {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Closes on every road out.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string random_suffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::string s(12, 'x');
  for (char& c : s) c = kAlphabet[rd() % (sizeof kAlphabet - 1)];
  return s;
}

}  // namespace

std::optional<Rgb> parse(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::array<int, 6> d{};
  for (std::size_t i = 0; i < 6; ++i) {
    d[i] = hex_digit(text[i + 1]);
    if (d[i] < 0) return std::nullopt;
  }
  return Rgb{static_cast<std::uint8_t>(d[0] * 16 + d[1]),
             static_cast<std::uint8_t>(d[2] * 16 + d[3]),
             static_cast<std::uint8_t>(d[4] * 16 + d[5])};
}

std::string format(const Rgb& colour) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s = "#";
  for (std::uint8_t v : {colour.r, colour.g, colour.b}) {
    s += kHex[v >> 4];
    s += kHex[v & 15];
  }
  return s;
}

std::optional<Rgb> load(const std::filesystem::path& config_dir) {
  const auto path = config_dir / kFileName;
  // No following a link, and no hanging on a FIFO someone left in its place.
  Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > kMaxFileBytes) return std::nullopt;
  // One byte beyond the cap tells a file that grew since fstat.
  std::array<char, kMaxFileBytes + 1> buf{};
  std::size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::read(file.fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxFileBytes) return std::nullopt;
  std::string_view text(buf.data(), got);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return parse(text);
}

core::Status save(const std::filesystem::path& config_dir, const Rgb& colour) {
  std::error_code ec;
  std::filesystem::create_directories(config_dir, ec);
  if (ec) return core::Err("window background: " + ec.message());
  const auto target = config_dir / kFileName;
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = config_dir / ("." + std::string(kFileName) + "." + random_suffix());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return core::Err(errno_text("window background"));
  }
  if (fd < 0) return core::Err("window background: no free temporary name");
  const std::string line = format(colour) + "\n";
  bool ok = write_all(fd, line) && ::fsync(fd) == 0;
  std::string failure = ok ? std::string() : errno_text("window background");
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = errno_text("window background");
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    failure = errno_text("window background");
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return core::Err(failure);
  }
  return {};
}

core::Status forget(const std::filesystem::path& config_dir) {
  const auto path = config_dir / kFileName;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return core::Err(errno_text("window background"));
  return {};
}

}  // namespace window_background
