/*
 * Runs the gate before any command, then routes by name prefix to the built-ins or the program's
 * own table.
 */
#include "lib/handler.hpp"

#include "builtins/builtins.hpp"
#include "lib/program_commands.hpp"

namespace lib {

shell::InvokeHandler make_handler(dispatch::Gate gate) {
  return [gate = std::move(gate)](shell::App& app, shell::Invoke& invoke) {
    if (auto allowed = gate(invoke.command, invoke); !allowed) {
      invoke.reply.reject(allowed.error());
      // The refusal is already the answer, so the call counts as handled.
      return true;
    }
    if (invoke.command.starts_with(builtins::kPrefix)) return builtins::dispatch(app, invoke);
    return dispatch::run(program_commands(), &app, invoke);
  };
}

}  // namespace lib
