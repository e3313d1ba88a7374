#include "program_commands/handler.hpp"

#include "builtins/builtins.hpp"
#include "program_commands/program_commands.hpp"

namespace program_commands {

shell::InvokeHandler make_handler(dispatch::Gate gate) {
  return [gate = std::move(gate)](shell::App& app, shell::Invoke& invoke) {
    if (auto allowed = gate(invoke.command, invoke); !allowed) {
      invoke.reply.reject(allowed.error());
      return true;
    }
    if (invoke.command.starts_with(builtins::kPrefix)) return builtins::dispatch(app, invoke);
    return dispatch::run(table(), &app, invoke);
  };
}

}  // namespace program_commands
