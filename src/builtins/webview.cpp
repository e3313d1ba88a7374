// The web-view family. Each window holds exactly one web view under the
// window's own label, so these commands answer for that web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "builtins/families.hpp"
#include "builtins/target.hpp"
#include "builtins/window_create.hpp"

namespace builtins {
namespace {

using dispatch::Call;
using dispatch::entry;
using dispatch::opt_text;
using dispatch::Outcome;
using dispatch::record;
using nlohmann::json;

// Shares `create_window` with the window family's "create", so both commands read the same options
// and answer the new window's label.
Outcome create_webview_window(Call& call, core::json::Node options) {
  return create_window(call, options);
}

// Answers one entry per window, with the same text under both keys; without an application the
// list is empty.
Outcome get_all_webviews(Call& call) {
  json out = json::array();
  if (call.app)
    for (shell::Window* w : call.app->windows())
      out.push_back(json{{"label", w->label()}, {"windowLabel", w->label()}});
  return out;
}

// Does the work of both commands below; `size` picks which half of the allocation is answered.
Outcome geometry(Call& call, std::optional<std::string> label, bool size) {
  auto w = target_window(call, label);
  if (!w) return core::Err(w.error());
  // A window without a web view is measured by its own widget instead.
  GtkWidget* view = (*w)->web_view() ? GTK_WIDGET((*w)->web_view()) : (*w)->widget();
  GtkAllocation a;
  gtk_widget_get_allocation(view, &a);
  // GTK allocates in logical pixels, so the scale factor turns them physical: a width of 800 at
  // scale 2 answers 1600.
  const int s = gtk_widget_get_scale_factor(view);
  if (size) return json{{"width", a.width * s}, {"height", a.height * s}};
  return json{{"x", a.x * s}, {"y", a.y * s}};
}
Outcome webview_size(Call& call, std::optional<std::string> label) {
  return geometry(call, label, true);
}
Outcome webview_position(Call& call, std::optional<std::string> label) {
  return geometry(call, label, false);
}

// The inspector opens only where developer extras are on, which release
// windows leave off; elsewhere the call is answered and nothing opens.
Outcome internal_toggle_devtools(Call& call, std::optional<std::string> label) {
  auto w = target_window(call, label);
  if (!w) return core::Err(w.error());
  WebKitWebView* view = (*w)->web_view();
  WebKitSettings* settings = view ? webkit_web_view_get_settings(view) : nullptr;
  // A window without a web view has no settings either and takes this same quiet exit.
  if (!settings || !webkit_settings_get_enable_developer_extras(settings)) return json(nullptr);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  // Either test counts the inspector as open: it is docked in the window, or it already has a web
  // view of its own. An open inspector is closed, otherwise it is shown.
  if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
  return json(nullptr);
}

using Label = opt_text<"label">;
// The names stand in ascending order; put a new command in its place.
constexpr auto kWebviewCommands = dispatch::table(std::array{
    dispatch::sync("create_webview_window", entry<create_webview_window, record<"options">>),
    dispatch::sync("get_all_webviews", entry<get_all_webviews>),
    dispatch::sync("internal_toggle_devtools", entry<internal_toggle_devtools, Label>),
    dispatch::sync("webview_position", entry<webview_position, Label>),
    dispatch::sync("webview_size", entry<webview_size, Label>),
});

}  // namespace

std::span<const dispatch::Command> webview_commands() {
  return kWebviewCommands;
}

}  // namespace builtins
