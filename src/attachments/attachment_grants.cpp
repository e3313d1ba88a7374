/*
 * Keeps a mutex-guarded map from canonical path to the time it was granted. `grant` resolves and
 * stamps paths, and both lookups read the same map, so a link and its target share one entry.
 * Expired entries stay until the next `grant` sweeps them, which is why readers must check the age
 * themselves.
 */
#include "attachments/attachment_grants.hpp"

#include <system_error>

namespace attachments {

// Decodes one sequence per pass and copies it unchanged when valid. A broken one yields a single
// U+FFFD: E2 82 41 becomes U+FFFD followed by "A".
std::string lossy_utf8(const std::string& s) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t min = 0;
    if (c < 0x80)
      len = 1;
    else if (c >= 0xC2 && c <= 0xDF)
      len = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
      len = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
      len = 4, min = 0x10000;
    // Checked before the loop below so that a sequence cut off by the end of the string is never
    // read past it.
    bool ok = len > 0 && i + len <= s.size();
    std::uint32_t cp = len == 1 ? c : (len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07);
    for (std::size_t k = 1; ok && k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF; E0 80 80 decodes to 0, below
    // the 0x800 minimum for three bytes.
    if (ok && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      out += kReplacement;
      // Skip the lead byte and any continuation bytes that belong to it.
      ++i;
      while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && len > 1) {
        ++i;
        if (--len <= 1) break;
      }
    }
  }
  return out;
}

std::vector<std::string> AttachmentGrants::grant(const std::vector<std::filesystem::path>& paths,
                                                 Clock::time_point now) {
  std::vector<std::string> granted;
  std::lock_guard lock(m_);
  std::erase_if(grants_, [&](const auto& g) { return now - g.second >= kValidFor; });
  for (const auto& p : paths) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(p, ec);
    // An unresolvable path is skipped, so the result can be shorter than `paths`.
    if (ec) continue;
    granted.push_back(lossy_utf8(canonical.native()));
    // Granting a path again restarts its day. The move must follow the conversion above, which
    // still reads `canonical`.
    grants_[std::move(canonical)] = now;
  }
  return granted;
}

bool AttachmentGrants::is_granted(const std::filesystem::path& path, Clock::time_point now) const {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return false;
  std::lock_guard lock(m_);
  auto it = grants_.find(canonical);
  return it != grants_.end() && now - it->second < kValidFor;
}

std::optional<AttachmentGrants::Clock::time_point> AttachmentGrants::granted_at(
    const std::filesystem::path& canonical) const {
  std::lock_guard lock(m_);
  auto it = grants_.find(canonical);
  if (it == grants_.end()) return std::nullopt;
  return it->second;
}

std::size_t AttachmentGrants::size() const {
  std::lock_guard lock(m_);
  return grants_.size();
}

}  // namespace attachments
