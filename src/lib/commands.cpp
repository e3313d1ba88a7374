#include "lib/commands.hpp"

#include <array>

#include "lib/platform.hpp"
#include "shell/app.hpp"

namespace lib {
namespace {

using Handler = void (*)(shell::App&, shell::Invoke&);

struct Command {
  std::string_view name;
  Handler handler;
};

void platform_capabilities(shell::App&, shell::Invoke& call) {
  call.reply.resolve_json_text(platform::to_json(platform::current()));
}

// Synchronous commands answer before they return; asynchronous ones will
// spawn a task on the runtime and answer from it.
constexpr std::array kCommands = {
    Command{"platform_capabilities", platform_capabilities},
};

const Command* find(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace

bool is_command(std::string_view name) {
  return find(name) != nullptr;
}

bool dispatch(shell::App& app, shell::Invoke& call) {
  const Command* c = find(call.command);
  if (!c) return false;
  c->handler(app, call);
  return true;
}

}  // namespace lib
