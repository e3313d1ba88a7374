/*
 * Works out which coordinator address to use and moves settings and session from the legacy
 * address to the default one. An active environment overrides whatever is stored.
 * `coordinator_base` does the move under the store's lock as part of answering, so asking for the
 * base can write to disk and vault. `console_base_url` builds on it and adds checks on the form of
 * the address.
 */
#include "coordinator/base.hpp"

#include <cstdint>

#include "coordinator/sessions.hpp"
#include "core/text.hpp"
#include "environment/environment.hpp"
#include "paths/paths.hpp"
#include "store/store.hpp"
#include "url/url.hpp"
#include "vault/vault.hpp"

namespace coordinator {
namespace {

std::string_view strip_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string canonical_base(std::optional<std::string_view> stored) {
  if (stored) {
    // White space goes first, then the slashes, so variants of the legacy address with either
    // still match it. A stored "///" ends up empty and gives the default.
    auto trimmed = strip_trailing_slashes(core::text::trim_white_space(*stored));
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
  // Returns before the lock, so with an active environment no stored setting or session is read or
  // changed.
  if (const auto* env = environment::active()) return env->global_base;
  auto lock = store::lock_coordinator();
  store::CoordinatorSettings settings =
      store::get_coordinator(config_dir).value_or(store::CoordinatorSettings{});
  // Taken from the stored text, because `normalize_base` maps the legacy address to the default
  // and the difference is lost afterwards.
  const bool stored_legacy =
      strip_trailing_slashes(core::text::trim_white_space(settings.base_url)) == kLegacyBase;
  std::string base = normalize_base(settings.base_url);

  bool copied = false;
  // The legacy session is copied only when the default address has none, so a newer session is not
  // overwritten.
  if (base == kDefaultBase && !load_session(kDefaultBase)) {
    if (auto legacy = load_session(kLegacyBase)) {
      QTRY_VOID(save_session(kDefaultBase, *legacy));
      copied = true;
    }
  }
  if (!stored_legacy && !copied) return base;

  settings.base_url = std::string(kDefaultBase);
  // The legacy session is forgotten only after both saves; if one fails, the function returns with
  // that session still in the vault.
  QTRY_VOID(store::save_coordinator(config_dir, settings));
  (void)vault::backend::forget(global_session_key(kLegacyBase));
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
  // A query or fragment would swallow a path appended to the base, and a user name or password
  // would put credentials into it.
  const bool safe = (u.scheme == "http" || u.scheme == "https") && u.host && !u.host->empty() &&
                    u.username.empty() && u.password.empty() && !u.query && !u.fragment;
  if (!safe) return core::Err("coordinator base is not a safe console origin");
  // Stripped here as well because an environment's base is returned as it stands, without passing
  // through `canonical_base`.
  return std::string(strip_trailing_slashes(base));
}

core::Result<std::string> console_base_url() {
  auto dir = QTRY(paths::config_dir());
  return console_base_url(dir);
}

}  // namespace coordinator
