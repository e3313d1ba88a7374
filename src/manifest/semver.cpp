/*
 * Parses and prints semantic versions. Parsing works from the right: the build metadata is cut off
 * first, then the pre-release, and the rest must be three numbers joined by dots. Each failure
 * reports the whole input, whichever part was wrong.
 */
#include "manifest/semver.hpp"

#include <charconv>

namespace manifest {
namespace {

// One numeric part: digits only, no leading zero unless it is "0".
core::Result<std::uint64_t> number_part(std::string_view part, std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Overflow shows up in `ec`, and a stray character in `end`: "1x" stops at the 'x'. "0" passes,
  // "01" does not.
  if (part.empty() || ec != std::errc() || end != part.data() + part.size() ||
      (part.size() > 1 && part.front() == '0')) {
    return core::Err("invalid semantic version \"" + std::string(text) + "\"");
  }
  return value;
}

// Accepts dot-separated identifiers such as "alpha.1"; an empty one, as in "a..b" or after a
// closing dot, fails.
bool valid_identifiers(std::string_view ids) {
  if (ids.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = ids.find('.', start);
    std::string_view id = ids.substr(start, dot == std::string_view::npos ? ids.npos : dot - start);
    if (id.empty()) return false;
    for (char c : id) {
      bool ok =
          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

core::Result<SemVer> SemVer::parse(std::string_view text) {
  auto bad = [&] { return core::Err("invalid semantic version \"" + std::string(text) + "\""); };
  std::string_view core_part = text;
  SemVer v;
  // The '+' must be cut before the '-' is searched, because metadata may hold dashes: "1.2.3+a-b"
  // has build "a-b" and no pre-release.
  if (auto plus = core_part.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core_part.substr(plus + 1));
    if (!valid_identifiers(v.build)) return bad();
    core_part = core_part.substr(0, plus);
  }
  if (auto dash = core_part.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core_part.substr(dash + 1));
    if (!valid_identifiers(v.pre)) return bad();
    core_part = core_part.substr(0, dash);
  }
  auto d1 = core_part.find('.');
  if (d1 == std::string_view::npos) return bad();
  auto d2 = core_part.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return bad();
  v.major = QTRY(number_part(core_part.substr(0, d1), text));
  v.minor = QTRY(number_part(core_part.substr(d1 + 1, d2 - d1 - 1), text));
  v.patch = QTRY(number_part(core_part.substr(d2 + 1), text));
  return v;
}

std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

}  // namespace manifest
