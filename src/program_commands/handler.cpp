/*
 * Puts the two permission checks in front of command dispatch and looks up body limits in the same
 * command table. A refusal at either check rejects the reply and returns true, which marks the
 * call as handled, so no command code runs.
 */
#include "program_commands/handler.hpp"

#include "builtins/builtins.hpp"
#include "program_commands/program_commands.hpp"
#include "program_commands/window_grants.hpp"

namespace program_commands {

shell::InvokeHandler make_handler(dispatch::Gate gate) {
  return [gate = std::move(gate)](shell::App& app, shell::Invoke& invoke) {
    if (auto allowed = gate(invoke.command, invoke); !allowed) {
      invoke.reply.reject(allowed.error());
      return true;
    }
    if (auto granted = window_may_call(invoke.command, invoke.window); !granted) {
      invoke.reply.reject(granted.error());
      return true;
    }
    if (invoke.command.starts_with(builtins::kPrefix)) return builtins::dispatch(app, invoke);
    return dispatch::run(table(), &app, invoke);
  };
}

std::optional<std::size_t> raw_body_cap(std::string_view name) {
  // Same split as in the handler: prefixed names are never looked up in the program's own table.
  if (name.starts_with(builtins::kPrefix)) return std::nullopt;
  const dispatch::Command* command = dispatch::find(table(), name);
  if (!command) return std::nullopt;
  for (const dispatch::ArgKey& key : command->keys)
    if (key.place == dispatch::ArgKey::Place::body) return key.max_bytes;
  return std::nullopt;
}

}  // namespace program_commands
