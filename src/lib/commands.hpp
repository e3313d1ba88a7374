#pragma once
// The program's own IPC commands, looked up by their exact name.
#include <string_view>

namespace shell {
class App;
struct Invoke;
}  // namespace shell

namespace lib {

// Hands the call to its command and returns true, or returns false for a
// name that is not one of the program's commands (the shell then rejects it).
bool dispatch(shell::App& app, shell::Invoke& call);

// Whether `name` is one of the program's commands.
bool is_command(std::string_view name);

}  // namespace lib
