#pragma once
// What the dispatcher can run once a call has passed the check: the shell's
// plug-ins with their commands, and the program's own commands. Gives the
// texts a page receives for a key that names nothing.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace permissions {

class CommandDirectory {
 public:
  void add_plugin(std::string plugin);
  void add_plugin_command(std::string plugin, std::string command);
  void add_own_command(std::string name);

  // `plugin:P|C`: "plugin P not found" when no plug-in P is registered,
  // "Command C not found" when P has no command C. Any other key is an own
  // command: "Command <key> not found" when there is none of that name.
  core::Status locate(std::string_view key) const;

 private:
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> plugins_;
  std::set<std::string, std::less<>> own_;
};

}  // namespace permissions
