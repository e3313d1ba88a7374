#pragma once
// The shell's built-in command families, reached by the key
// `plugin:<family>|<command>`. Each family is a closed table of commands
// declared like the program's own (dispatch/command.hpp). The event family
// is the shell's own and never arrives here.
#include <span>
#include <string_view>

#include "dispatch/command.hpp"
#include "shell/app.hpp"

namespace builtins {

inline constexpr std::string_view kPrefix = "plugin:";

struct Family {
  std::string_view name;
  std::span<const dispatch::Command> commands;
};

std::span<const Family> families();

// Splits `plugin:P|C`; none when the key has no `|`.
struct Key {
  std::string_view family;
  std::string_view command;
};
std::optional<Key> split_key(std::string_view key);

// Runs a `plugin:` call and always answers it: "plugin P not found" for an
// unknown family, "Command C not found" for a command the family lacks.
bool dispatch(shell::App& app, shell::Invoke& invoke);
// The same over any set of families (for tests).
bool dispatch_in(std::span<const Family> families, shell::App* app, shell::Invoke& invoke);

}  // namespace builtins
