#pragma once
// The windows' capabilities and their resolution against the catalogue into
// the resolved command table.
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "permissions/access_table.hpp"
#include "permissions/catalogue.hpp"

namespace permissions {

// A capability: the window label patterns that hold it and the permissions it
// grants them, as qualified names (`core:window:allow-set-focus`). Every
// capability of this program is for the program's own pages only.
struct Capability {
  std::string_view name;
  std::span<const std::string_view> windows;
  std::span<const std::string_view> permissions;
};

// The program's capabilities, in the order they are resolved.
std::span<const Capability> capabilities();

// Resolves capabilities, in the given order, against the catalogue: every
// command an expanded permission allows gets one grant (equal grants are kept
// apart), every command it denies one refusal, and scope values of a
// permission that names no command join its family's global scope.
core::Result<ResolvedAccessTable> resolve(const PermissionCatalogue& catalogue,
                                          std::span<const Capability> capabilities);

// The program's table: its capabilities resolved against `catalogue`.
inline core::Result<ResolvedAccessTable> build_access_table(const PermissionCatalogue& catalogue) {
  return resolve(catalogue, capabilities());
}

}  // namespace permissions
