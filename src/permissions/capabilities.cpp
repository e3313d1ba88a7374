/*
 * Holds the program's two capabilities and turns capabilities into the table of grants, denials
 * and global scopes. Each permission name is split into family and identifier, expanded through
 * the catalogue, and each command found that way gets an entry under its key. The first name or
 * pattern that fails ends the work with its error, so a caller never receives a partly filled
 * table.
 */
#include "permissions/capabilities.hpp"

#include <array>

namespace permissions {
namespace {

// The floating window that follows a dragged agent only talks over events.
constexpr std::string_view ghost_windows[] = {"agent-ghost"};
constexpr std::string_view ghost_permissions[] = {"core:event:default"};

// The main window and the agent desktop windows.
constexpr std::string_view main_windows[] = {"desktop-*", "main"};
// `core:default` already brings in the default sets of core:window and core:webview; the single
// entries for these two families add commands that those sets leave out. `opener:allow-open-url`
// is also a member of `opener:default`, so `plugin:opener|open_url` ends up with two equal grants.
constexpr std::string_view main_permissions[] = {
    "core:default",
    "core:webview:allow-create-webview-window",
    "core:window:allow-close",
    "core:window:allow-set-focus",
    "core:window:allow-set-position",
    "core:window:allow-set-size",
    "core:window:allow-set-title",
    "core:window:allow-show",
    "core:window:allow-start-dragging",
    "core:window:allow-unminimize",
    "deep-link:default",
    // Message dialogs only: file dialogs go through the program's own commands.
    "dialog:allow-message",
    "notification:default",
    "opener:default",
    "opener:allow-open-url",
};

// Ghost first, so in an entry both grant the ghost's grant comes first.
constexpr std::array<Capability, 2> declared{{
    {"ghost-capability", ghost_windows, ghost_permissions},
    {"main-capability", main_windows, main_permissions},
}};

core::Result<std::vector<Glob>> compile_all(std::span<const std::string_view> patterns) {
  std::vector<Glob> globs;
  for (std::string_view p : patterns) globs.push_back(QTRY(Glob::compile(p)));
  return globs;
}

// Origin keeps its local default, and webview_globs and scope_id stay empty. Such a grant
// therefore fits by the window's label alone and adds no command scope.
core::Result<CommandGrant> grant_for(const Capability& capability) {
  CommandGrant grant;
  grant.window_globs = QTRY(compile_all(capability.windows));
  return grant;
}

}  // namespace

std::span<const Capability> capabilities() {
  return declared;
}

core::Result<ResolvedAccessTable> resolve(const PermissionCatalogue& catalogue,
                                          std::span<const Capability> capabilities) {
  ResolvedAccessTable table;
  for (const Capability& capability : capabilities) {
    for (std::string_view name : capability.permissions) {
      const auto qualified = split_qualified(name);
      if (!qualified)
        return core::Err("capability `" + std::string(capability.name) +
                         "` names unqualified permission `" + std::string(name) + "`");
      // The expanded entries point into the catalogue, so it must stay unchanged while they are
      // read.
      const auto expanded = QTRY(expand(catalogue, qualified->family, qualified->identifier));
      for (const ExpandedPermission& e : expanded) {
        const Permission& p = *e.permission;
        // Each grant compiles its own patterns, as every grant is its own record.
        for (const std::string& command : p.allowed_commands)
          table.allowances[command_key(e.family, command)].push_back(QTRY(grant_for(capability)));
        for (const std::string& command : p.denied_commands)
          table.denials[command_key(e.family, command)].push_back(QTRY(grant_for(capability)));
        // The opener family's `allow-default-urls` names no command, so its four URL values are
        // appended under `opener`.
        if (p.allowed_commands.empty() && p.denied_commands.empty() &&
            (p.allowed_scope || p.denied_scope)) {
          ScopeRecord& scope = table.global_scopes[e.family];
          if (p.allowed_scope)
            scope.allowed.insert(scope.allowed.end(), p.allowed_scope->begin(),
                                 p.allowed_scope->end());
          if (p.denied_scope)
            scope.denied.insert(scope.denied.end(), p.denied_scope->begin(), p.denied_scope->end());
        }
      }
    }
  }
  // While this is false, authorize lets the program's own pages call own commands without a grant.
  table.own_manifest = false;
  return table;
}

}  // namespace permissions
