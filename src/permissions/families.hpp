#pragma once
// The compiled-in description of every command family: its commands and its
// default set, from which the catalogue's permissions follow by the pair rule
// (`allow-`/`deny-` + the command name with `_` turned into `-`).
#include <span>
#include <string_view>

namespace permissions {

// A permission pair whose word is not a command name but governs one.
struct AliasPair {
  std::string_view word;     // `ask` gives `allow-ask` and `deny-ask`
  std::string_view command;  // the command both of them govern
};

// A permission that names no command and only carries URL patterns.
struct UrlScopePermission {
  std::string_view identifier;
  std::span<const std::string_view> url_patterns;
};

struct FamilyTable {
  std::string_view key;
  bool has_default_set;
  std::span<const std::string_view> commands;     // sorted by name
  std::span<const std::string_view> default_set;  // identifiers, in stored order
  std::span<const AliasPair> aliases = {};
  std::span<const UrlScopePermission> url_scopes = {};
};

// All 17 families, in catalogue key order.
std::span<const FamilyTable> family_tables();

// The app family's query of the shell's own version; the name is ours.
inline constexpr std::string_view shell_version_command = "toolkit_version";

}  // namespace permissions
