#include "permissions/origin.hpp"

#include <cctype>

namespace permissions {
namespace {

bool scheme_char(char c, bool first) {
  const auto u = static_cast<unsigned char>(c);
  if (std::isalpha(u)) return true;
  return !first && (std::isdigit(u) || c == '+' || c == '-' || c == '.');
}

// "scheme://authority" with the scheme in lower case, or nothing when the
// text is not a hierarchical URL with a non-empty authority free of user info.
std::optional<std::string> origin_of(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!scheme_char(text[i], i == 0)) return std::nullopt;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  }
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return std::nullopt;
  for (char c : authority) {
    const auto u = static_cast<unsigned char>(c);
    // User info could make a foreign host read like ours; controls and
    // spaces never belong in an authority.
    if (c == '@' || c == '\\' || u <= 0x20 || u == 0x7f) return std::nullopt;
  }
  out.append("://").append(authority);
  return out;
}

}  // namespace

Origin classify_origin(std::optional<std::string_view> frame_origin,
                       std::span<const std::string_view> own_origins) {
  if (!frame_origin) return Origin::remote_page("");
  const std::string url(*frame_origin);
  if (const auto origin = origin_of(*frame_origin)) {
    for (std::string_view own : own_origins) {
      const auto own_origin = origin_of(own);
      if (own_origin && *own_origin == *origin) return Origin::local_page(url);
    }
  }
  return Origin::remote_page(url);
}

}  // namespace permissions
