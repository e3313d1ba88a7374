/*
 * Finds a time-zone name for the system and checks language tags, answering none for whatever
 * fails the character and length rules. The zone lookup tries its sources in order and falls
 * through to the next when one yields no acceptable name. Names taken from file-system paths pass
 * the same check as names given directly. The first result, none included, is kept in a function
 * static, so a later change to TZ shows in lookup_time_zone but not in time_zone.
 */
#include "user_locale/user_locale.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/text.hpp"

namespace user_locale {
namespace {

bool ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_alnum(char c) {
  return ascii_alpha(c) || (c >= '0' && c <= '9');
}

// A zone name as the tz database writes them ("Europe/Berlin", "Etc/GMT+1");
// nothing else, so it can never break a header line.
bool zone_name_ok(std::string_view name) {
  // The leading slash is refused so that an absolute TZ path is not taken for a name and goes on
  // to zone_from_path.
  if (name.empty() || name.size() > 255 || name.front() == '/') return false;
  for (char c : name)
    if (!ascii_alnum(c) && c != '/' && c != '_' && c != '-' && c != '+') return false;
  return true;
}

std::optional<std::string> zone_from_path(std::string_view path) {
  const auto at = path.find("zoneinfo/");
  if (at == std::string_view::npos) return std::nullopt;
  // The 9 is the length of "zoneinfo/", so "/usr/share/zoneinfo/posix/Europe/Berlin" gives
  // "posix/Europe/Berlin" here and "Europe/Berlin" after the next step.
  std::string_view name = path.substr(at + 9);
  if (name.substr(0, 6) == "posix/") name.remove_prefix(6);
  if (!zone_name_ok(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::optional<std::string> lookup_time_zone() {
  if (const char* env = std::getenv("TZ"); env && *env) {
    std::string_view tz = env;
    // A TZ of just ":" becomes empty here, fails both checks and leaves the answer to
    // /etc/localtime.
    if (tz.front() == ':') tz.remove_prefix(1);
    if (zone_name_ok(tz)) return std::string(tz);
    if (auto from_path = zone_from_path(tz)) return from_path;
  }
  std::error_code ec;
  auto link = std::filesystem::read_symlink("/etc/localtime", ec);
  if (!ec)
    if (auto name = zone_from_path(link.string())) return name;
  std::ifstream file("/etc/timezone");
  std::string line;
  if (file && std::getline(file, line)) {
    std::string_view name = core::text::trim(line);
    if (zone_name_ok(name)) return std::string(name);
  }
  return std::nullopt;
}

const std::optional<std::string>& time_zone() {
  static const std::optional<std::string> name = lookup_time_zone();
  return name;
}

std::optional<std::string> valid_locale_tag(std::string_view text) {
  std::string_view tag = core::text::trim(text);
  if (tag.empty() || tag.size() > 35) return std::nullopt;
  std::size_t index = 0;
  std::size_t start = 0;
  while (true) {
    const auto dash = tag.find('-', start);
    std::string_view subtag =
        tag.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    if (index == 0) {
      if (subtag.size() < 2 || subtag.size() > 3) return std::nullopt;
      for (char c : subtag)
        if (!ascii_alpha(c)) return std::nullopt;
    } else {
      // Empty subtags fail the lower bound, so "en-" and "de--DE" are refused, while "zh-Hant-TW"
      // passes with index ending at 2.
      if (index > 3 || subtag.size() < 2 || subtag.size() > 8) return std::nullopt;
      for (char c : subtag)
        if (!ascii_alnum(c)) return std::nullopt;
    }
    if (dash == std::string_view::npos) break;
    start = dash + 1;
    ++index;
  }
  return std::string(tag);
}

}  // namespace user_locale
