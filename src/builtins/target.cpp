/*
 * Finds the window a command acts on, refusing with one message when the application, the window
 * or its widget is absent.
 */
#include "builtins/target.hpp"

namespace builtins {

core::Result<shell::Window*> target_window(const dispatch::Call& call,
                                           const std::optional<std::string>& label) {
  const std::string& name = label ? *label : call.window;
  if (!call.app) return core::Err("window not found: " + name);
  shell::Window* w = call.app->window(name);
  if (!w || !w->widget()) return core::Err("window not found: " + name);
  return w;
}

}  // namespace builtins
