/*
 * Carries one call from the shell to its command and the outcome back to the page. `run` looks the
 * name up, `run_one` builds the call and runs the entry here or in a task, and `answer` turns the
 * outcome into a single reply.
 */
#include "dispatch/run.hpp"

#include "debug_log/debug_log.hpp"
#include "dispatch/web_channel.hpp"
#include "permissions/authority.hpp"
#include "runtime/runtime.hpp"

namespace dispatch {

Call make_call(shell::App* app, shell::Invoke& invoke) {
  Call call;
  // Copied, not moved: `run` passes `invoke.command` on as the name, which `run_one` reads after
  // this.
  call.command = invoke.command;
  call.args = std::move(invoke.args);
  call.body = std::move(invoke.body);
  call.headers = std::move(invoke.headers);
  call.window = invoke.window;
  call.app = app;
  // Without an app the opener stays empty, and a `channel` parameter rejects the call.
  if (app) call.open_channel = web_channel_opener(*app, invoke.window);
  return call;
}

void answer(const shell::Responder& reply, Outcome outcome) {
  if (!outcome) {
    reply.reject(std::move(outcome).error());
    return;
  }
  Answer a = std::move(outcome).value();
  switch (a.kind) {
    case Answer::Kind::json:
      reply.resolve(a.value);
      break;
    case Answer::Kind::json_text:
      reply.resolve_json_text(std::move(a.text));
      break;
    case Answer::Kind::bytes:
      reply.resolve_bytes(std::move(a.bytes));
      break;
  }
}

bool run(std::span<const Command> commands, shell::App* app, shell::Invoke& invoke) {
  const Command* c = find(commands, invoke.command);
  // Checked before `make_call` moves anything, so an unknown name leaves the call whole.
  if (!c) return false;
  run_one(*c, app, invoke, invoke.command);
  return true;
}

void run_one(const Command& command, shell::App* app, shell::Invoke& invoke,
             std::string_view name) {
  const Command* c = &command;
  Call call = make_call(app, invoke);
  call.command = std::string(name);
  if (c->mode == Mode::sync) {
    answer(invoke.reply, c->entry(call));
    return;
  }
  // Detached: nothing waits for the task or cancels it; it answers itself.
  // The task serves the same call as the thread it came from, so its waits
  // are named in the debug lines by that call.
  runtime::Runtime::global().spawn(
      [call = std::move(call), reply = invoke.reply, entry = c->entry,
       serving = debug_log::current()](const core::CancellationToken&) mutable {
        // The task can outlive `invoke` and `command`, so it works only on what it captured: the
        // moved call, a copy of the reply handle and the entry pointer.
        debug_log::CallScope scope(std::move(serving));
        answer(reply, entry(call));
      });
}

// The key serves only the refusal text; the origin flag alone decides.
core::Status own_pages_only(std::string_view key, const shell::Invoke& invoke) {
  if (invoke.own_origin) return {};
  return core::Err(permissions::not_allowed_text(key));
}

}  // namespace dispatch
