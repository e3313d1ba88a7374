#include "coordinator/base.hpp"

#include <cstdint>

#include "coordinator/sessions.hpp"
#include "environment/environment.hpp"
#include "paths/paths.hpp"
#include "store/store.hpp"
#include "url/url.hpp"
#include "vault/vault.hpp"

namespace coordinator {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the UTF-8 sequence starting at `s[i]` and its code point; a
// malformed byte counts as one non-space character.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80           ? 1
                    : (b >> 5) == 0x6  ? 2
                    : (b >> 4) == 0xE  ? 3
                    : (b >> 3) == 0x1E ? 4
                                       : 0;
  if (len == 0 || i + len > s.size()) {
    out = 0xFFFD;
    return 1;
  }
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto n = static_cast<unsigned char>(s[i + k]);
    if ((n >> 6) != 0x2) {
      out = 0xFFFD;
      return 1;
    }
    c = (c << 6) | (n & 0x3F);
  }
  out = c;
  return len;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    char32_t c;
    std::size_t len = decode_at(s, start, c);
    if (!is_white_space(c)) break;
    start += len;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last character.
    std::size_t i = end - 1;
    while (i > start && (static_cast<unsigned char>(s[i]) >> 6) == 0x2) --i;
    char32_t c;
    std::size_t len = decode_at(s, i, c);
    if (i + len != end || !is_white_space(c)) break;
    end = i;
  }
  return s.substr(start, end - start);
}

std::string_view strip_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string canonical_base(std::optional<std::string_view> stored) {
  if (stored) {
    auto trimmed = strip_trailing_slashes(trim_white_space(*stored));
    if (!trimmed.empty())
      return trimmed == kLegacyBase ? std::string(kDefaultBase) : std::string(trimmed);
  }
  return std::string(kDefaultBase);
}

std::string normalize_base(std::optional<std::string_view> requested) {
  if (const auto* env = environment::active()) return env->global_base;
  return canonical_base(requested);
}

core::Result<std::string> coordinator_base(const std::filesystem::path& config_dir) {
  if (const auto* env = environment::active()) return env->global_base;
  auto lock = store::lock_coordinator();
  store::CoordinatorSettings settings =
      store::get_coordinator(config_dir).value_or(store::CoordinatorSettings{});
  const bool stored_legacy =
      strip_trailing_slashes(trim_white_space(settings.base_url)) == kLegacyBase;
  std::string base = normalize_base(settings.base_url);

  bool copied = false;
  if (base == kDefaultBase && !load_session(kDefaultBase)) {
    if (auto legacy = load_session(kLegacyBase)) {
      QTRY_VOID(save_session(kDefaultBase, *legacy));
      copied = true;
    }
  }
  if (!stored_legacy && !copied) return base;

  settings.base_url = std::string(kDefaultBase);
  QTRY_VOID(store::save_coordinator(config_dir, settings));
  (void)secrets::backend::forget(global_session_key(kLegacyBase));
  return base;
}

core::Result<std::string> coordinator_base() {
  auto dir = QTRY(paths::config_dir());
  return coordinator_base(dir);
}

core::Result<std::string> console_base_url(const std::filesystem::path& config_dir) {
  std::string base = QTRY(coordinator_base(config_dir));
  auto parsed = url::parse(base);
  if (!parsed) return core::Err("invalid coordinator base: " + parsed.error());
  const url::Url& u = *parsed;
  const bool safe = (u.scheme == "http" || u.scheme == "https") && u.host && !u.host->empty() &&
                    u.username.empty() && u.password.empty() && !u.query && !u.fragment;
  if (!safe) return core::Err("coordinator base is not a safe console origin");
  return std::string(strip_trailing_slashes(base));
}

core::Result<std::string> console_base_url() {
  auto dir = QTRY(paths::config_dir());
  return console_base_url(dir);
}

}  // namespace coordinator
