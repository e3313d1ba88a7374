/*
 * Puts the gate ahead of every command lookup: a refused call is rejected and counts as handled,
 * an allowed one goes by name prefix to the built-ins or the program's table.
 */
#include "dispatch/handler.hpp"

#include "builtins/builtins.hpp"
#include "dispatch/program_commands.hpp"

namespace dispatch {

shell::InvokeHandler make_handler(Gate gate) {
  return [gate = std::move(gate)](shell::App& app, shell::Invoke& invoke) {
    if (auto allowed = gate(invoke.command, invoke); !allowed) {
      invoke.reply.reject(allowed.error());
      return true;
    }
    if (invoke.command.starts_with(builtins::kPrefix)) return builtins::dispatch(app, invoke);
    return run(program_commands(), &app, invoke);
  };
}

}  // namespace dispatch
