/*
 * Judges a command call against the resolved table and gathers the scope values that go with an
 * allowed one. A call passes the exemption for own commands, then the denials, then the
 * allowances, and last picks up its family's global scope. Denials and allowances refuse with the
 * same text, so a page cannot tell which of them stopped it.
 */
#include "permissions/authority.hpp"

#include <mutex>
#include <shared_mutex>

#include "permissions/capabilities.hpp"

namespace permissions {

struct CommandAuthority::State {
  PermissionCatalogue catalogue;
  ResolvedAccessTable table;
  mutable std::shared_mutex lock;
};

namespace {

constexpr std::string_view builtin_prefix = "plugin:";

// The catalogue family a built-in key belongs to (`plugin:window|x` is
// `core:window`), or nothing.
std::optional<std::string> family_of(const PermissionCatalogue& catalogue, std::string_view key) {
  if (!key.starts_with(builtin_prefix)) return std::nullopt;
  key.remove_prefix(builtin_prefix.size());
  const auto bar = key.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  const std::string plugin(key.substr(0, bar));
  // The bare name is tried first: `dialog` is found as it stands, while `window` is found only as
  // `core:window`.
  if (catalogue.contains(plugin)) return plugin;
  if (catalogue.contains("core:" + plugin)) return "core:" + plugin;
  return std::nullopt;
}

}  // namespace

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

CommandAuthority::CommandAuthority(PermissionCatalogue catalogue, ResolvedAccessTable table)
    : state_(std::make_unique<State>()) {
  state_->catalogue = std::move(catalogue);
  state_->table = std::move(table);
}

// The moves and the destructor are defined here because State is incomplete in the header and
// unique_ptr needs the full type to destroy it. A moved-from authority has a null state_, so it
// may only be assigned to or destroyed.
CommandAuthority::CommandAuthority(CommandAuthority&&) noexcept = default;
CommandAuthority& CommandAuthority::operator=(CommandAuthority&&) noexcept = default;
CommandAuthority::~CommandAuthority() = default;

core::Result<CommandAuthority> CommandAuthority::build() {
  PermissionCatalogue catalogue = build_catalogue();
  // The table is resolved by reading the catalogue, so this must come before the catalogue is
  // moved out.
  ResolvedAccessTable table = QTRY(build_access_table(catalogue));
  return CommandAuthority(std::move(catalogue), std::move(table));
}

const PermissionCatalogue& CommandAuthority::catalogue() const {
  return state_->catalogue;
}
const ResolvedAccessTable& CommandAuthority::table() const {
  return state_->table;
}

core::Status CommandAuthority::check(std::string_view key, std::string_view window_label,
                                     const Origin& origin) const {
  auto result = authorize(key, window_label, window_label, origin);
  if (!result) return core::Err(std::move(result).error());
  return {};
}

core::Result<CallScopes> CommandAuthority::authorize(std::string_view key,
                                                     std::string_view window_label,
                                                     std::string_view webview_label,
                                                     const Origin& origin) const {
  // The lock covers the look-up only; the command runs after it is released.
  std::shared_lock guard(state_->lock);
  const ResolvedAccessTable& table = state_->table;

  // No command skips the look-up for a foreign page. The program's own
  // commands have no entry, so from a foreign page they find no grant.
  const bool builtin = key.starts_with(builtin_prefix);
  if (!builtin && origin.is_local() && !table.own_manifest) return CallScopes{};

  // Denials are looked up first, so one fitting denial outweighs any number of fitting allowances.
  if (auto denied = table.denials.find(key); denied != table.denials.end()) {
    for (const CommandGrant& grant : denied->second)
      if (grant.fits(window_label, webview_label, origin)) return core::Err(not_allowed_text(key));
  }

  auto allowed = table.allowances.find(key);
  if (allowed == table.allowances.end()) return core::Err(not_allowed_text(key));
  CallScopes scopes;
  bool any = false;
  // The loop goes on after the first fit, because the scope values of all fitting grants are
  // joined.
  for (const CommandGrant& grant : allowed->second) {
    if (!grant.fits(window_label, webview_label, origin)) continue;
    any = true;
    // A grant without a scope id still allows the call; it just adds no values.
    if (!grant.scope_id) continue;
    if (auto s = table.command_scopes.find(*grant.scope_id); s != table.command_scopes.end()) {
      scopes.command.allowed.insert(scopes.command.allowed.end(), s->second.allowed.begin(),
                                    s->second.allowed.end());
      scopes.command.denied.insert(scopes.command.denied.end(), s->second.denied.begin(),
                                   s->second.denied.end());
    }
  }
  if (!any) return core::Err(not_allowed_text(key));

  // For `plugin:opener|open_url` the family is `opener`, whose URL patterns then travel with the
  // call. Without a scope for the family, scopes.global stays empty.
  if (const auto family = family_of(state_->catalogue, key)) {
    if (auto g = table.global_scopes.find(*family); g != table.global_scopes.end())
      scopes.global = g->second;
  }
  return scopes;
}

}  // namespace permissions
