#pragma once
// The command authority: judges every command call a page makes, by command
// key, calling window and origin, before the call is dispatched.
//
// The shell's dispatcher calls `check` (or `authorize`, for scoped commands)
// for every call, built-in or the program's own, and runs the command only on
// success; on failure the page's call is rejected with the error text as is.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "permissions/access_table.hpp"
#include "permissions/catalogue.hpp"
#include "permissions/origin.hpp"
#include "permissions/scope.hpp"

namespace permissions {

// The scope data that travels with an allowed call.
struct CallScopes {
  ScopeRecord command;                // joined from the fitting grants' scope ids, in order
  std::optional<ScopeRecord> global;  // the called command's family scope, if it has one
};

class CommandAuthority {
 public:
  CommandAuthority(PermissionCatalogue catalogue, ResolvedAccessTable table);
  CommandAuthority(CommandAuthority&&) noexcept;
  CommandAuthority& operator=(CommandAuthority&&) noexcept;
  ~CommandAuthority();

  // The program's authority: its catalogue and its resolved table.
  static core::Result<CommandAuthority> build();

  // Allowed, or the refusal text "Command <key> not allowed by ACL". Keys
  // starting with `plugin:` are looked up in the table; the program's own
  // commands pass from the program's own pages and are refused from any other.
  // The web view's label is taken to be the window's (one web view per window).
  core::Status check(std::string_view key, std::string_view window_label,
                     const Origin& origin) const;

  // The same decision, giving the scope values the call may use.
  core::Result<CallScopes> authorize(std::string_view key, std::string_view window_label,
                                     std::string_view webview_label, const Origin& origin) const;

  const PermissionCatalogue& catalogue() const;
  const ResolvedAccessTable& table() const;

 private:
  struct State;
  std::unique_ptr<State> state_;  // behind a pointer so the authority can move with its lock
};

std::string not_allowed_text(std::string_view key);

}  // namespace permissions
