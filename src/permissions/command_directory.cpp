/*
 * Records which plug-ins and commands exist and tells whether a key names one of them.
 */
#include "permissions/command_directory.hpp"

namespace permissions {

void CommandDirectory::add_plugin(std::string plugin) {
  // The subscript creates an empty command set for a new plug-in and leaves the set of a known one
  // as it is.
  plugins_[std::move(plugin)];
}

void CommandDirectory::add_plugin_command(std::string plugin, std::string command) {
  plugins_[std::move(plugin)].insert(std::move(command));
}

void CommandDirectory::add_own_command(std::string name) {
  own_.insert(std::move(name));
}

core::Status CommandDirectory::locate(std::string_view key) const {
  constexpr std::string_view prefix = "plugin:";
  if (!key.starts_with(prefix)) {
    if (own_.contains(key)) return {};
    return core::Err("Command " + std::string(key) + " not found");
  }
  key.remove_prefix(prefix.size());
  const auto bar = key.find('|');
  // Without a bar the length is npos, so the whole rest is the plug-in's name and the command is
  // empty.
  const std::string_view plugin = key.substr(0, bar);
  const std::string_view command =
      bar == std::string_view::npos ? std::string_view{} : key.substr(bar + 1);
  auto found = plugins_.find(plugin);
  if (found == plugins_.end()) return core::Err("plugin " + std::string(plugin) + " not found");
  if (!found->second.contains(command))
    return core::Err("Command " + std::string(command) + " not found");
  return {};
}

}  // namespace permissions
