#include "fleet/agent_urls.hpp"

#include <algorithm>
#include <cstdint>

#include "url/url.hpp"

namespace fleet {
namespace {

// The code point starting at `i` (advancing `i`), or U+FFFD for a broken
// sequence; the arguments are valid UTF-8 by the time they reach a command.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  if (extra < 0 || i + extra >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += extra + 1;
  return cp;
}

bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

}  // namespace

std::string agent_base(std::string_view endpoint) {
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.remove_suffix(1);
  return std::string(endpoint);
}

core::Result<std::string> segment(std::string_view what, std::string_view value) {
  if (value.empty() || value == "." || value == "..")
    return core::Err("invalid " + std::string(what) + " \"" + std::string(value) +
                     "\": it must name one path segment");
  url::Url scratch;
  scratch.scheme = "http";  // special, so "\" is escaped as well
  scratch.path = {"x"};
  scratch.push_segment(value);
  return scratch.path.back();
}

bool private_transport(std::string_view target) {
  auto u = url::parse(target);
  if (!u) return false;
  return u->scheme == "https" || (u->scheme == "http" && url::is_loopback(*u));
}

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!white_space(next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    const bool space = white_space(next_code_point(text, i));
    if (!space) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace fleet
