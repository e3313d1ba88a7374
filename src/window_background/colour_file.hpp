#pragma once
// The background colour of the page's theme, kept in a tiny file of the
// configuration directory so that the next window can be painted in it from
// its first frame, before the page (whose storage native code cannot read)
// has loaded. The file holds one "#rrggbb" line and nothing else.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace window_background {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr std::string_view kFileName = "window-background";
// Anything larger is not a file this program wrote.
inline constexpr std::size_t kMaxFileBytes = 64;

// "#rrggbb" (either case of hex digit) and nothing else.
std::optional<Rgb> parse(std::string_view text);
// "#rrggbb" in lower case.
std::string format(const Rgb& colour);

// The stored colour; none when the file is missing, is not a regular file, is
// larger than the cap or does not hold one colour (an optional final newline
// allowed). Blocking: call off the UI thread.
std::optional<Rgb> load(const std::filesystem::path& config_dir);

// Replaces the file atomically (a fresh temporary beside it, synced, renamed
// over it), creating the directory when needed. Blocking.
core::Status save(const std::filesystem::path& config_dir, const Rgb& colour);
// Removes the file; a missing file is success. Blocking.
core::Status forget(const std::filesystem::path& config_dir);

}  // namespace window_background
