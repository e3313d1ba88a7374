/*
 * Builds the permission catalogue from the family tables and expands permission names into the
 * single permissions behind them. Default sets are stored as plain lists of names and looked up
 * only during expansion, so a member that names nothing is reported by expand, not by
 * build_catalogue. The same family keys serve the catalogue look-ups and, through command_key, the
 * keys of the resolved table.
 */
#include "permissions/catalogue.hpp"

#include <algorithm>

#include "permissions/families.hpp"

namespace permissions {
namespace {

// Commands are spelled with underscores and identifiers with hyphens: `set_focus` becomes
// `set-focus`.
std::string hyphenated(std::string_view word) {
  std::string out(word);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Word and command differ only for aliases: `ask` with `message` gives `allow-ask` and `deny-ask`,
// which both list the command `message`.
void insert_pair(PermissionManifest& manifest, std::string_view word, std::string_view command) {
  Permission allow;
  allow.identifier = "allow-" + hyphenated(word);
  allow.allowed_commands = {std::string(command)};
  Permission deny;
  deny.identifier = "deny-" + hyphenated(word);
  deny.denied_commands = {std::string(command)};
  manifest.permissions.insert_or_assign(allow.identifier, std::move(allow));
  manifest.permissions.insert_or_assign(deny.identifier, std::move(deny));
}

PermissionManifest build_manifest(const FamilyTable& table) {
  PermissionManifest manifest;
  // Without the flag the manifest has no default set, and expanding `default` of that family fails
  // as an unknown permission.
  if (table.has_default_set) {
    PermissionSet set{"default", "", {}};
    for (std::string_view member : table.default_set) set.members.emplace_back(member);
    manifest.default_set = std::move(set);
  }
  for (std::string_view command : table.commands) insert_pair(manifest, command, command);
  for (const AliasPair& alias : table.aliases) insert_pair(manifest, alias.word, alias.command);
  for (const UrlScopePermission& scoped : table.url_scopes) {
    Permission p;
    p.identifier = std::string(scoped.identifier);
    std::vector<ScopeDatum> values;
    for (std::string_view pattern : scoped.url_patterns)
      values.push_back(ScopeDatum::map({{"url", ScopeDatum::text(std::string(pattern))}}));
    p.allowed_scope = std::move(values);
    // This permission carries scope values but no commands, which is what makes resolve put them
    // into the family's global scope. It is stored after the command pairs, so an equal identifier
    // would replace the pair's permission.
    manifest.permissions.insert_or_assign(p.identifier, std::move(p));
  }
  return manifest;
}

constexpr int max_set_depth = 8;  // the data nests two deep; more means a cycle

core::Status expand_into(const PermissionCatalogue& catalogue, std::string_view family,
                         std::string_view identifier, int depth,
                         std::vector<ExpandedPermission>& out) {
  auto found = catalogue.find(family);
  if (found == catalogue.end())
    return core::Err("unknown permission family `" + std::string(family) + "`");
  const PermissionManifest& manifest = found->second;
  // A permission is tried before a set, so it would win if both had the same identifier.
  if (const Permission* p = manifest.permission(identifier)) {
    // The pointer leads into the catalogue, so the result may be used only while that catalogue
    // lives unchanged.
    out.push_back({found->first, p});
    return {};
  }
  const PermissionSet* set = manifest.set(identifier);
  if (!set)
    return core::Err("unknown permission `" + std::string(family) + ":" + std::string(identifier) +
                     "`");
  // Only sets are held to the limit, since a permission has returned above. From `core:default` at
  // depth 0 the walk reaches `core:event:default` at depth 1 and `allow-listen` at depth 2.
  if (depth >= max_set_depth)
    return core::Err("permission sets nest too deep at `" + std::string(family) + ":" +
                     std::string(identifier) + "`");
  for (const std::string& member : set->members) {
    if (auto q = split_qualified(member)) {
      QTRY_VOID(expand_into(catalogue, q->family, q->identifier, depth + 1, out));
    } else {
      QTRY_VOID(expand_into(catalogue, found->first, member, depth + 1, out));
    }
  }
  return {};
}

}  // namespace

const Permission* PermissionManifest::permission(std::string_view identifier) const {
  auto it = permissions.find(identifier);
  return it == permissions.end() ? nullptr : &it->second;
}

const PermissionSet* PermissionManifest::set(std::string_view identifier) const {
  if (identifier == "default") return default_set ? &*default_set : nullptr;
  auto it = permission_sets.find(identifier);
  return it == permission_sets.end() ? nullptr : &it->second;
}

PermissionCatalogue build_catalogue() {
  PermissionCatalogue catalogue;
  for (const FamilyTable& table : family_tables())
    catalogue.insert_or_assign(std::string(table.key), build_manifest(table));
  return catalogue;
}

std::optional<QualifiedName> split_qualified(std::string_view name) {
  // Family keys can hold a colon themselves, so the last one divides: `core:window:allow-close`
  // gives `core:window` and `allow-close`. Both parts are views into name, whose text must outlive
  // them.
  const auto colon = name.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return QualifiedName{name.substr(0, colon), name.substr(colon + 1)};
}

core::Result<std::vector<ExpandedPermission>> expand(const PermissionCatalogue& catalogue,
                                                     std::string_view family,
                                                     std::string_view identifier) {
  std::vector<ExpandedPermission> out;
  QTRY_VOID(expand_into(catalogue, family, identifier, 0, out));
  return out;
}

std::string command_key(std::string_view family, std::string_view command) {
  constexpr std::string_view core_prefix = "core:";
  // `core:window` with `show` gives `plugin:window|show`. The prefix includes its colon, so the
  // plain family `core` would keep its name.
  if (family.starts_with(core_prefix)) family.remove_prefix(core_prefix.size());
  std::string key = "plugin:";
  key.append(family).append("|").append(command);
  return key;
}

}  // namespace permissions
