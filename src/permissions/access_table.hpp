#pragma once
// The resolved command table: for every built-in command key the grants under
// which a page may call it, plus the scope data scoped commands read.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "permissions/glob.hpp"
#include "permissions/origin.hpp"
#include "permissions/scope.hpp"

namespace permissions {

// Where a grant's caller must come from: the program's own pages, or a
// foreign page whose URL matches a pattern.
class OriginKind {
 public:
  static OriginKind local() { return OriginKind(); }
  static core::Result<OriginKind> remote(std::string_view url_pattern);

  bool is_local() const { return !url_pattern_; }
  const Glob* url_pattern() const { return url_pattern_ ? &*url_pattern_ : nullptr; }
  bool fits(const Origin& origin) const;

 private:
  OriginKind() = default;
  std::optional<Glob> url_pattern_;
};

struct CommandGrant {
  OriginKind origin = OriginKind::local();
  std::vector<Glob> window_globs;
  std::vector<Glob> webview_globs;
  std::optional<std::uint64_t> scope_id;

  // The origin agrees and a web-view glob matches the web view's label or a
  // window glob the window's label.
  bool fits(std::string_view window_label, std::string_view webview_label,
            const Origin& origin) const;
};

using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct ResolvedAccessTable {
  GrantMap allowances;
  GrantMap denials;
  std::map<std::uint64_t, ScopeRecord> command_scopes;
  std::map<std::string, ScopeRecord, std::less<>> global_scopes;
  // Whether the catalogue holds a manifest for the program's own commands.
  bool own_manifest = false;
};

}  // namespace permissions
