#pragma once
// The command handler start-up installs in the shell.
#include <cstddef>
#include <optional>
#include <string_view>

#include "dispatch/run.hpp"
#include "shell/app.hpp"

namespace program_commands {

// Every call first passes `gate` (the one place where the command check is
// decided) and the calling window's grant (`window_may_call`); then `plugin:<family>|<command>`
// keys go to the built-in families and every other name to the program's own commands. An unknown
// own name is left unhandled, so the shell answers it as not found.
shell::InvokeHandler make_handler(dispatch::Gate gate = dispatch::own_pages_only);

// The largest raw body the command `name` takes, as its table declares it;
// none for a command that takes no raw body (the built-in families and any
// unknown name among them).
std::optional<std::size_t> raw_body_cap(std::string_view name);

}  // namespace program_commands
