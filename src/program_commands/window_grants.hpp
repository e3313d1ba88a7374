#pragma once
// Which of the program's own commands each kind of window may call. Every
// window shows the program's own page, but each in a role of its own: the
// main window is the whole program, a popped-out desktop window only views
// and drives one desktop, and the ghost that follows a dragged Agent only
// shows its face. A window is granted the commands its role's page calls,
// so a page made to misbehave in a lesser window reaches no more than that.
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "shell/ipc.hpp"

namespace program_commands {

enum class WindowKind { main, desktop, ghost, other };

// By label: "main", "desktop-…", "agent-ghost"; any other label is none of
// the program's windows and is granted nothing.
WindowKind window_kind(std::string_view label);

// The own commands a kind of window may call; none are listed for `main`,
// which may call every one, or for a window of no kind, which may call none.
std::span<const std::string_view> granted_commands(WindowKind kind);

// Allowed, or "Command <name> not allowed by ACL" for an own command the
// calling window's kind is not granted. Built-in commands (`plugin:`) are
// the permission table's to decide and pass here.
core::Status window_may_call(std::string_view command, std::string_view window_label);

}  // namespace program_commands
