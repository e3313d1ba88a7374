/*
 * Parses, prints and orders semantic versions. Parsing cuts off the build part, then the
 * pre-release part, and reads what is left as three numbers. It also establishes what the
 * comparison relies on: numeric pre-release identifiers carry no leading zeros. Build metadata is
 * kept for printing but does not affect the order.
 */
#include "update/version.hpp"

#include <charconv>

namespace update {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Splits dot-separated identifiers; none may be empty or hold other characters.
bool split_identifiers(std::string_view text, std::vector<std::string>& out) {
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view id = text.substr(start, dot == text.npos ? text.npos : dot - start);
    // Also catches a dot at the end: "a." leaves an empty last identifier.
    if (id.empty()) return false;
    for (char c : id)
      if (!identifier_char(c)) return false;
    out.emplace_back(id);
    if (dot == text.npos) return true;
    start = dot + 1;
  }
}

// Accepts "0" but not "01", and fails on values that do not fit into 64 bits.
bool number(std::string_view s, std::uint64_t& value) {
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

core::Result<Version> Version::parse(std::string_view text) {
  auto bad = [&] { return core::Err("invalid version \"" + std::string(text) + "\""); };
  std::string_view rest = text;
  // One leading "v" is dropped and not remembered, so "v1.2.3" prints as "1.2.3".
  if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  Version v;
  // The build part has to go first because it may contain dashes: in "1.0.0+a-b" nothing is a
  // pre-release.
  if (auto plus = rest.find('+'); plus != rest.npos) {
    std::vector<std::string> ignored;
    if (!split_identifiers(rest.substr(plus + 1), ignored)) return bad();
    v.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  // Only the first dash separates; later ones belong to identifiers, so "1.0.0-x-y" has the single
  // identifier "x-y".
  if (auto dash = rest.find('-'); dash != rest.npos) {
    if (!split_identifiers(rest.substr(dash + 1), v.pre)) return bad();
    for (const auto& id : v.pre)
      if (all_digits(id) && id.size() > 1 && id.front() == '0') return bad();
    rest = rest.substr(0, dash);
  }
  auto d1 = rest.find('.');
  auto d2 = d1 == rest.npos ? rest.npos : rest.find('.', d1 + 1);
  if (d2 == rest.npos) return bad();
  if (!number(rest.substr(0, d1), v.major) || !number(rest.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !number(rest.substr(d2 + 1), v.patch)) {
    return bad();
  }
  return v;
}

std::string Version::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) out += (i == 0 ? "-" : ".") + pre[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // The operands are swapped on purpose, since a version without a pre-release part ranks higher:
  // for 1.0.0 against 1.0.0-rc this compares 1 with 0 and gives greater. Two plain versions come
  // out equal.
  if (a.pre.empty() || b.pre.empty()) return b.pre.size() <=> a.pre.size();
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Equal-length digit strings without leading zeros order as numbers.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      // A numeric identifier ranks below one with letters or dashes, so 1.0.0-1 comes before
      // 1.0.0-alpha.
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // When all shared identifiers are equal, the longer list ranks higher: 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace update
