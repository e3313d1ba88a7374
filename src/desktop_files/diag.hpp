#pragma once
// The diagnostic log of file transfers, `desktop-files.log` in the log
// directory, with one older generation kept as `desktop-files.log.1`. Every
// failure just loses the line: the log must never break a drop.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace desktop_files {

inline constexpr std::uintmax_t kLogRotateAbove = 1'048'576;
inline constexpr std::size_t kLogLineChars = 600;

// The text without control characters (Unicode Cc), cut to `max_chars` kept characters.
std::string strip_control_chars(std::string_view text, std::size_t max_chars);

// "2026-12-15 3:04:05.5 +00:00:00": the time stamp each line starts with.
std::string log_time(std::chrono::system_clock::time_point t);

// Appends one line to `dir`/desktop-files.log, rotating first when the file
// is above the size limit.
void diag_to(const std::filesystem::path& dir, std::string_view message);

// The same in the program's log directory; nothing when it cannot be resolved.
void diag(std::string_view message);

}  // namespace desktop_files
