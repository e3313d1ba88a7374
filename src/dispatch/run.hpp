#pragma once
// Running one IPC call of a command table, and the gate every call passes
// before any command is looked up.
#include <functional>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "dispatch/command.hpp"
#include "shell/ipc.hpp"

namespace dispatch {

// The call as its command sees it; the arguments and the body move over
// from the shell's call, the tree the strict reader made untouched, and the
// shell's call keeps its responder for the answer. Runs on
// the UI thread, where the shell hands calls over: the calling web view is
// bound here, once.
Call make_call(shell::App* app, shell::Invoke& invoke);

// Sends the outcome through the reply handle.
void answer(const shell::Responder& reply, Outcome outcome);

// Finds the command by its exact name and runs it: a synchronous one here,
// answered before this returns; an asynchronous one as a detached task of its
// own on the runtime. False (and nothing run, nothing taken from `invoke`)
// for a name not in the table; otherwise the command has taken the call's
// arguments and body.
bool run(std::span<const Command> commands, shell::App* app, shell::Invoke& invoke);

// Runs `command` for the call as above; `name` is the command's name in the
// call's error texts (a built-in command is named without its family).
void run_one(const Command& command, shell::App* app, shell::Invoke& invoke, std::string_view name);

// Decides whether a call may go on; the error is the page's rejection text.
using Gate = std::function<core::Status(std::string_view key, const shell::Invoke& invoke)>;

// Only the program's own pages may call anything, own commands and built-in
// ones alike; a call whose origin was missing or foreign is refused with
// "Command <key> not allowed by ACL". `own_origin` comes from the Origin the
// engine stated for the request, which no page can set.
core::Status own_pages_only(std::string_view key, const shell::Invoke& invoke);

}  // namespace dispatch
