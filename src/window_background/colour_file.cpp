/*
 * Converts a colour to and from its seven-character text and keeps that text in one file. Saving
 * adds a newline, and loading strips it before the strict parser sees the rest, so a saved colour
 * reads back equal. Loading turns every failure into no colour, while saving and removing return
 * an error text.
 */
#include "window_background/colour_file.hpp"

#include <array>
#include <system_error>

#include "core/encoding.hpp"
#include "local_files/local_files.hpp"

namespace window_background {

std::optional<Rgb> parse(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::array<int, 6> d{};
  for (std::size_t i = 0; i < 6; ++i) {
    d[i] = core::encoding::hex_digit(text[i + 1]);
    if (d[i] < 0) return std::nullopt;
  }
  // Each pair of digits makes one byte: "ff" gives 15 * 16 + 15 = 255, so the casts lose nothing.
  return Rgb{static_cast<std::uint8_t>(d[0] * 16 + d[1]),
             static_cast<std::uint8_t>(d[2] * 16 + d[3]),
             static_cast<std::uint8_t>(d[4] * 16 + d[5])};
}

std::string format(const Rgb& colour) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s = "#";
  for (std::uint8_t v : {colour.r, colour.g, colour.b}) {
    // High half first; 10 becomes "0a", keeping the fixed length that parse requires.
    s += kHex[v >> 4];
    s += kHex[v & 15];
  }
  return s;
}

std::optional<Rgb> load(const std::filesystem::path& config_dir) {
  auto text = local_files::read_regular(config_dir / kFileName, kMaxFileBytes);
  if (!text.ok() || !*text) return std::nullopt;
  std::string_view line = **text;
  // Only one newline is dropped: a second one, or a carriage return, leaves eight characters and
  // parse refuses them.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return parse(line);
}

core::Status save(const std::filesystem::path& config_dir, const Rgb& colour) {
  std::error_code ec;
  std::filesystem::create_directories(config_dir, ec);
  if (ec) return core::Err("window background: " + ec.message());
  auto written = local_files::replace(config_dir, kFileName, format(colour) + "\n",
                                      local_files::Access::Shared);
  if (!written.ok()) return core::Err("window background: " + written.error().cause);
  return {};
}

core::Status forget(const std::filesystem::path& config_dir) {
  auto removed = local_files::remove(config_dir / kFileName);
  if (!removed.ok()) return core::Err("window background: " + removed.error());
  return {};
}

}  // namespace window_background
