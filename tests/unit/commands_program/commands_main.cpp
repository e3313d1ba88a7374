// Prints {"<command>": {"keys": [...], "optional": [...]}} for every command
// a page can call: the program's own by name, the built-in ones and the
// shell's event commands by their `plugin:<family>|<command>` key. Keys are
// in the order they are read; a command on the raw-body road also says
// "raw": true, and its keys are the request headers it reads.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "builtins/builtins.hpp"
#include "dispatch/command.hpp"
#include "program_commands/program_commands.hpp"
#include "shell/event_commands.hpp"

namespace {

using nlohmann::ordered_json;

ordered_json keys_of(std::span<const dispatch::ArgKey> keys) {
  ordered_json all = ordered_json::array();
  ordered_json optional = ordered_json::array();
  bool raw = false;
  for (const dispatch::ArgKey& key : keys) {
    if (key.place == dispatch::ArgKey::Place::body) {
      raw = true;
      continue;
    }
    all.push_back(key.name);
    if (key.optional) optional.push_back(key.name);
  }
  ordered_json out = {{"keys", all}, {"optional", optional}};
  if (raw) out["raw"] = true;
  return out;
}

ordered_json listed(std::span<const std::string_view> names) {
  ordered_json out = ordered_json::array();
  for (std::string_view name : names) out.push_back(name);
  return out;
}

}  // namespace

int main() {
  ordered_json out = ordered_json::object();
  for (const dispatch::Command& c : program_commands::table())
    out[std::string(c.name)] = keys_of(c.keys);
  for (const builtins::Family& family : builtins::families())
    for (const dispatch::Command& c : family.commands)
      out[std::string(builtins::kPrefix) + std::string(family.name) + "|" + std::string(c.name)] =
          keys_of(c.keys);
  for (const auto& c : shell::event_commands::kDeclared)
    out[std::string(shell::event_commands::kFamily) + std::string(c.name)] = {
        {"keys", listed(c.keys)}, {"optional", listed(c.optional)}};
  const std::string text = out.dump(2);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
