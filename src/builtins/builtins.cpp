/*
 * Routes a `plugin:` call to its command in three steps: split the key, find the family, find the
 * command in its table. A failure at any step rejects the call with its own text and still returns
 * true, because the call has been answered. Only a command that was found reaches `run_one`.
 */
#include "builtins/builtins.hpp"

#include <array>

#include "builtins/families.hpp"
#include "dispatch/run.hpp"
#include "permissions/authority.hpp"

namespace builtins {

std::span<const Family> families() {
  // One per line, by family key.
  static const std::array kFamilies = {
      Family{"app", app_commands()},
      Family{"deep-link", deep_link_commands()},
      Family{"dialog", dialog_commands()},
      Family{"image", image_commands()},
      Family{"menu", menu_commands()},
      Family{"notification", notification_commands()},
      Family{"opener", opener_commands()},
      Family{"path", path_commands()},
      Family{"resources", resources_commands()},
      Family{"tray", tray_commands()},
      Family{"webview", webview_commands()},
      Family{"window", window_commands()},  // (this comment keeps the list one per line)
  };
  return kFamilies;
}

// Cuts at the first bar after the prefix: `plugin:app|version` gives "app" and "version", while a
// second bar would stay in the command. Both parts are views into `key`, so its text must outlive
// them.
std::optional<Key> split_key(std::string_view key) {
  if (!key.starts_with(kPrefix)) return std::nullopt;
  key.remove_prefix(kPrefix.size());
  const auto bar = key.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return Key{key.substr(0, bar), key.substr(bar + 1)};
}

bool dispatch_in(std::span<const Family> list, shell::App* app, shell::Invoke& invoke) {
  auto key = split_key(invoke.command);
  if (!key) {
    // No table holds a key without a command part.
    invoke.reply.reject(permissions::not_allowed_text(invoke.command));
    return true;
  }
  const Family* family = nullptr;
  // Names are compared exactly, and the scan does not stop at a match, so with duplicate names the
  // last family would win.
  for (const Family& f : list)
    if (f.name == key->family) family = &f;
  if (!family) {
    invoke.reply.reject("plugin " + std::string(key->family) + " not found");
    return true;
  }
  const dispatch::Command* c = dispatch::find(family->commands, key->command);
  if (!c) {
    invoke.reply.reject("Command " + std::string(key->command) + " not found");
    return true;
  }
  dispatch::run_one(*c, app, invoke, key->command);
  return true;
}

bool dispatch(shell::App& app, shell::Invoke& invoke) {
  return dispatch_in(families(), &app, invoke);
}

}  // namespace builtins
