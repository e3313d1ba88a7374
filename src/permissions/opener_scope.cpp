/*
 * Turns the scope values of a call into two lists of compiled patterns and decides from them
 * whether a URL may be opened. Command and global values merge into the same lists, so a global
 * denial also overrides a command's own allowance. Patterns are compiled while the rule is built,
 * which leaves the check with matching alone.
 */
#include "permissions/opener_scope.hpp"

namespace permissions {
namespace {

core::Status add_entries(const std::vector<ScopeDatum>& values, std::vector<Glob>& out) {
  for (const ScopeDatum& value : values) {
    const ScopeDatum::Map* map = value.as_map();
    if (!map) continue;
    auto url = map->find("url");
    if (url == map->end() || !url->second.as_text()) continue;
    out.push_back(QTRY(Glob::compile(*url->second.as_text())));
  }
  return {};
}

}  // namespace

core::Result<OpenerUrlRule> OpenerUrlRule::from(const CallScopes& scopes) {
  OpenerUrlRule rule;
  QTRY_VOID(add_entries(scopes.command.denied, rule.denied_));
  if (scopes.global) QTRY_VOID(add_entries(scopes.global->denied, rule.denied_));
  QTRY_VOID(add_entries(scopes.command.allowed, rule.allowed_));
  if (scopes.global) QTRY_VOID(add_entries(scopes.global->allowed, rule.allowed_));
  return rule;
}

core::Status OpenerUrlRule::check(std::string_view url,
                                  std::optional<std::string_view> with) const {
  auto refused = [&] {
    std::string text = "Not allowed to open url " + std::string(url);
    if (with) text.append(" with ").append(*with);
    return core::Err(std::move(text));
  };
  // An entry names no program, so a call that names one matches none.
  auto matches = [&](const Glob& glob) { return !with && glob.matches(url); };
  for (const Glob& glob : denied_)
    if (matches(glob)) return refused();
  for (const Glob& glob : allowed_)
    if (matches(glob)) return {};
  // Nothing matched, so the URL is refused: an empty allowed list opens nothing, and a call that
  // names a program also ends here.
  return refused();
}

}  // namespace permissions
