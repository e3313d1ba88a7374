#include "desktop_window/commands.hpp"

#include <gtk/gtk.h>

#include "app_state/of_call.hpp"
#include "desktop_window/geometry_hints.hpp"
#include "desktop_window/style.hpp"
#include "dispatch/params.hpp"
#include "shell/app.hpp"

namespace desktop_window {
namespace {

using dispatch::Call;
using dispatch::Outcome;

// `aspect`: null (or absent) for none, else an array of width and height;
// anything else is refused before the command runs.
using aspect_arg = dispatch::opt_arg<"aspect", read_aspect>;

Outcome desktop_window_style(Call& call, std::optional<Aspect> aspect) {
  if (!is_desktop_window(call.window)) return core::Err(std::string(kNotADesktopWindow));
  if (!call.app) return core::Err(std::string("desktop window: no application to restyle it in"));
  // The window may close before the step runs: it then finds nothing to do.
  shell::App* app = call.app;
  app->post([app, label = call.window, hints = hints_for(aspect)] {
    if (shell::Window* w = app->window(label); w && w->widget())
      apply_geometry_hints(GTK_WINDOW(w->widget()), hints);
  });
  return nlohmann::json(nullptr);
}

Outcome agent_connected(Call& call, std::string agent_id) {
  const auto state = app_state::of(call);
  return nlohmann::json(state && state->get(agent_id).ok());
}

}  // namespace

std::span<const dispatch::Command> commands() {
  using namespace dispatch;
  static constexpr auto kTable = table(std::array{
      async("desktop_window_style", entry<desktop_window_style, aspect_arg>),
      sync("agent_connected", entry<agent_connected, text<"agentId">>),
  });
  return kTable;
}

}  // namespace desktop_window
