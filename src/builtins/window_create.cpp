/*
 * Turns a page's options into an open window. The options are read into settings, the settings are
 * checked and copied into the shell's configuration, and the application creates the window from
 * it. The first step that fails ends the call with its reason, so nothing is opened for bad
 * options.
 */
#include "builtins/window_create.hpp"

#include <gtk/gtk.h>

#include "manifest/app_context.hpp"
#include "shell/app.hpp"

namespace builtins {

core::Result<shell::WindowConfig> window_config(const manifest::WindowSettings& s) {
  if (s.url.kind != manifest::WindowUrl::Kind::App)
    return core::Err("create window: only the program's own pages can be opened, not " +
                     s.url.value);
  if (s.label.empty()) return core::Err("create window: the label is empty");
  shell::WindowConfig wc;
  wc.label = s.label;
  wc.url = s.url.value;
  wc.title = s.title.value_or(std::string(manifest::kProductName));
  // The casts drop fractions: 799.9 becomes 799.
  wc.width = static_cast<int>(s.width);
  wc.height = static_cast<int>(s.height);
  // An absent limit stays absent instead of turning into 0.
  auto px = [](const std::optional<double>& v) {
    return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
  };
  wc.min_width = px(s.min_width);
  wc.min_height = px(s.min_height);
  wc.max_width = px(s.max_width);
  wc.max_height = px(s.max_height);
  wc.center = s.center;
  wc.resizable = s.resizable;
  wc.visible = s.visible;
  wc.focus = s.focus;
  wc.decorations = s.decorations;
  return wc;
}

dispatch::Outcome create_window(dispatch::Call& call, const core::json::Node& options) {
  auto settings = manifest::read_window_settings(options);
  if (!settings)
    return core::Err(dispatch::invalid_args(call.command, "options", settings.error()));
  auto wc = window_config(*settings);
  if (!wc) return core::Err(wc.error());
  if (!call.app) return core::Err("create window: no application");
  auto created = call.app->create_window(*wc);
  if (!created) return core::Err("create window: " + created.error());
  // The position is applied to the window once it exists. Centring wins: with `center` set, a
  // given position is ignored.
  if (auto pos = settings->position(); pos && !settings->center)
    gtk_window_move(GTK_WINDOW((*created)->widget()), static_cast<int>(pos->x),
                    static_cast<int>(pos->y));
  return nlohmann::json((*created)->label());
}

}  // namespace builtins
