#pragma once
// The permission catalogue: for every family of the shell's built-in commands
// the permissions that allow or deny its commands, and the default set that a
// grant of the family's defaults stands for. Fixed data, built once.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "permissions/scope.hpp"

namespace permissions {

struct Permission {
  std::optional<std::uint64_t> version;
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<ScopeDatum>> allowed_scope;
  std::optional<std::vector<ScopeDatum>> denied_scope;
  std::optional<std::vector<std::uint8_t>> platforms;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Identifiers of the set's own family, or qualified names (`core:event:default`).
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<std::string> global_scope_schema;

  // What an identifier names in this manifest: "default" names the default
  // set (if any); anything else a permission or a set; otherwise nothing.
  const Permission* permission(std::string_view identifier) const;
  const PermissionSet* set(std::string_view identifier) const;
};

// Ordered by byte-wise key comparison, so `core` comes before `core:app`.
using PermissionCatalogue = std::map<std::string, PermissionManifest, std::less<>>;

// The catalogue of this program's shell, built from the compiled-in family tables.
PermissionCatalogue build_catalogue();

// A qualified name split at its last colon: family key and identifier.
struct QualifiedName {
  std::string_view family;
  std::string_view identifier;
};
std::optional<QualifiedName> split_qualified(std::string_view name);

// One permission reached by expanding a name, with the family it belongs to.
struct ExpandedPermission {
  std::string family;
  const Permission* permission;
};

// Expands `identifier` of `family` into the permissions it stands for, sets
// recursively, in member order. Fails on a name the catalogue does not hold.
core::Result<std::vector<ExpandedPermission>> expand(const PermissionCatalogue& catalogue,
                                                     std::string_view family,
                                                     std::string_view identifier);

// The key under which a page calls command `command` of the family `family`:
// `plugin:` + family without a leading `core:` + `|` + command.
std::string command_key(std::string_view family, std::string_view command);

}  // namespace permissions
