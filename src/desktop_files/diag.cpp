/*
 * Builds and appends the lines of the files log. A message goes from diag, which finds the
 * directory, to diag_to, which rotates a large file, puts the UTC time in front and strips control
 * characters, so that one message stays one line.
 */
#include "desktop_files/diag.hpp"

#include <cstdio>
#include <ctime>
#include <system_error>

#include "paths/paths.hpp"

namespace desktop_files {

std::string strip_control_chars(std::string_view s, std::size_t max_chars) {
  std::string out;
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < s.size() && kept < max_chars) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray continuation
    // byte counts as one, so the loop still advances.
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xE  ? 3
                      : (c >> 3) == 0x1E ? 4
                                         : 1;
    // A sequence cut off by the end of the text is shortened, which keeps the s[i + 1] below
    // within bounds.
    if (i + len > s.size()) len = s.size() - i;
    bool control = c < 0x20 || c == 0x7F;
    // U+0080..U+009F are C1 controls: C2 80 .. C2 9F in UTF-8.
    if (len == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) <= 0x9F) control = true;
    if (!control) {
      out.append(s.substr(i, len));
      ++kept;
    }
    i += len;
  }
  return out;
}

std::string log_time(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Rounding down, not toward zero, keeps the fraction from going negative for times before 1970.
  auto secs = floor<seconds>(t);
  auto nanos = duration_cast<nanoseconds>(t - secs).count();
  std::time_t tt = system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  std::string frac = std::to_string(nanos);
  // Padded to nine digits before trimming: 5,000,000 ns becomes "005000000", then "005". A whole
  // second keeps one "0".
  frac.insert(0, 9 - frac.size(), '0');
  while (frac.size() > 1 && frac.back() == '0') frac.pop_back();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %d:%02d:%02d.", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return std::string(buf) + frac + " +00:00:00";
}

void diag_to(const std::filesystem::path& dir, std::string_view message) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const auto file = dir / "desktop-files.log";
  // A file that does not exist yet sets the error and skips the rotation. The rename replaces the
  // older generation.
  if (auto size = std::filesystem::file_size(file, ec); !ec && size > kLogRotateAbove)
    std::filesystem::rename(file, dir / "desktop-files.log.1", ec);
  std::string line = log_time(std::chrono::system_clock::now()) + " " +
                     strip_control_chars(message, kLogLineChars) + "\n";
  if (std::FILE* f = std::fopen(file.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

void diag(std::string_view message) {
  auto dir = paths::log_dir();
  if (dir) diag_to(*dir, message);
}

}  // namespace desktop_files
