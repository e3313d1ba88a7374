// The window family: the page moves, sizes, shows and queries its windows.
// Every command runs on the UI thread inside the dispatcher. Sizes and
// positions are answered in physical pixels with the scale factor beside
// them; the setters take logical pixels.
#include <gtk/gtk.h>

#include "builtins/families.hpp"
#include "builtins/target.hpp"
#include "builtins/window_create.hpp"

namespace builtins {
namespace {

using dispatch::Call;
using dispatch::entry;
using dispatch::number;
using dispatch::opt_text;
using dispatch::Outcome;
using dispatch::record;
using dispatch::text;
using Label = opt_text<"label">;
using nlohmann::json;

// The cast expects a live widget. `target_window` refuses a window without one, so the functions
// run through `on_window` may call this directly.
GtkWindow* gtk(shell::Window* w) {
  return GTK_WINDOW(w->widget());
}
int scale(shell::Window* w) {
  return gtk_widget_get_scale_factor(w->widget());
}
// The GdkWindow exists only once the widget is realized; before that every state reads as false.
bool has_state(shell::Window* w, GdkWindowState s) {
  GdkWindow* g = gtk_widget_get_window(w->widget());
  return g && (gdk_window_get_state(g) & s);
}
json size_json(int width, int height) {
  return json{{"width", width}, {"height", height}};
}
json pos_json(int x, int y) {
  return json{{"x", x}, {"y", y}};
}

// A command on the target window, answering what `fn` gives.
template <auto Fn>
Outcome on_window(Call& call, std::optional<std::string> label) {
  // An unknown label ends here with the error of `target_window`, so `Fn` can rely on a window
  // that has its widget.
  auto w = target_window(call, label);
  if (!w) return core::Err(w.error());
  return Fn(*w);
}

// The comma runs the action and then yields the null answer; the other one-line actions below have
// the same form.
json do_show(shell::Window* w) {
  return w->show(), json(nullptr);
}
json do_hide(shell::Window* w) {
  return gtk_widget_hide(w->widget()), json(nullptr);
}
json do_unminimize(shell::Window* w) {
  return w->unminimize(), json(nullptr);
}
json do_minimize(shell::Window* w) {
  return gtk_window_iconify(gtk(w)), json(nullptr);
}
json do_maximize(shell::Window* w) {
  return gtk_window_maximize(gtk(w)), json(nullptr);
}
json do_unmaximize(shell::Window* w) {
  return gtk_window_unmaximize(gtk(w)), json(nullptr);
}
json do_focus(shell::Window* w) {
  return w->focus(), json(nullptr);
}
json do_close(shell::Window* w) {
  return w->close(), json(nullptr);
}
// Tears the widget down directly: GTK emits no delete-event for this, so a handler of that event
// gets no chance to keep the window open.
json do_destroy(shell::Window* w) {
  return gtk_widget_destroy(w->widget()), json(nullptr);
}
json do_center(shell::Window* w) {
  return gtk_window_set_position(gtk(w), GTK_WIN_POS_CENTER_ALWAYS),
         gtk_window_set_position(gtk(w), GTK_WIN_POS_NONE), json(nullptr);
}
// Resizability is tested only on the way up: a maximized window can be restored even if it is no
// longer resizable, while a fixed-size window is left as it is.
json do_toggle_maximize(shell::Window* w) {
  if (gtk_window_is_maximized(gtk(w)))
    gtk_window_unmaximize(gtk(w));
  else if (gtk_window_get_resizable(gtk(w)))
    gtk_window_maximize(gtk(w));
  return nullptr;
}
json do_start_dragging(shell::Window* w) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w->widget()));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  // The window manager needs the pointer's place on the screen to start the move. Without a
  // pointer the coordinates stay 0, 0.
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  // Button 1 is the one taken to be held; the drag ends when it is released.
  gtk_window_begin_move_drag(gtk(w), 1, x, y, GDK_CURRENT_TIME);
  return nullptr;
}
json q_title(shell::Window* w) {
  const char* t = gtk_window_get_title(gtk(w));
  // GTK answers null for a window without a title, and a JSON string cannot be built from null.
  return t ? t : "";
}
json q_scale_factor(shell::Window* w) {
  // The cast makes the answer a floating-point number, as in the `scaleFactor` of `monitor_json`.
  return static_cast<double>(scale(w));
}
// Measures the web view alone, without whatever else the window holds; a window without one is
// measured by its own widget.
json q_inner_size(shell::Window* w) {
  GtkAllocation a;
  gtk_widget_get_allocation(w->web_view() ? GTK_WIDGET(w->web_view()) : w->widget(), &a);
  return size_json(a.width * scale(w), a.height * scale(w));
}
json q_outer_size(shell::Window* w) {
  int width = 0, height = 0;
  gtk_window_get_size(gtk(w), &width, &height);
  // The frame extents include the window manager's decorations but need a realized window. Until
  // then the size from `gtk_window_get_size`, which has no such frame, stands in. Extents of 800 ×
  // 630 at scale 2 answer 1600 × 1260.
  if (GdkWindow* g = gtk_widget_get_window(w->widget())) {
    GdkRectangle r;
    gdk_window_get_frame_extents(g, &r);
    width = r.width, height = r.height;
  }
  return size_json(width * scale(w), height * scale(w));
}
// The origin is where the GdkWindow's own area begins on the screen, inside a frame the window
// manager draws. An unrealized window answers 0, 0.
json q_inner_position(shell::Window* w) {
  int x = 0, y = 0;
  if (GdkWindow* g = gtk_widget_get_window(w->widget())) gdk_window_get_origin(g, &x, &y);
  return pos_json(x * scale(w), y * scale(w));
}
// GTK's window position counts from the corner of the frame, so it can differ from the inner
// position by the width of the border and the height of the title bar.
json q_outer_position(shell::Window* w) {
  int x = 0, y = 0;
  gtk_window_get_position(gtk(w), &x, &y);
  return pos_json(x * scale(w), y * scale(w));
}
json q_is_maximized(shell::Window* w) {
  return bool(gtk_window_is_maximized(gtk(w)));
}
json q_is_minimized(shell::Window* w) {
  return has_state(w, GDK_WINDOW_STATE_ICONIFIED);
}
json q_is_fullscreen(shell::Window* w) {
  return has_state(w, GDK_WINDOW_STATE_FULLSCREEN);
}
json q_is_always_on_top(shell::Window* w) {
  return has_state(w, GDK_WINDOW_STATE_ABOVE);
}
// True for the active toplevel, the one that receives the keystrokes.
json q_is_focused(shell::Window* w) {
  return bool(gtk_window_is_active(gtk(w)));
}
// Reads the flag that showing and hiding set, so a minimized window or one covered by others still
// counts as visible.
json q_is_visible(shell::Window* w) {
  return bool(gtk_widget_get_visible(w->widget()));
}
json q_is_decorated(shell::Window* w) {
  return bool(gtk_window_get_decorated(gtk(w)));
}
json q_is_resizable(shell::Window* w) {
  return bool(gtk_window_get_resizable(gtk(w)));
}
// Answers the resizable flag, which is also what `do_toggle_maximize` asks before it maximizes.
json q_is_maximizable(shell::Window* w) {
  return bool(gtk_window_get_resizable(gtk(w)));
}
json q_is_minimizable(shell::Window*) {
  return true;
}
// GTK's deletable flag tells whether the window asks for a close button; `do_close` and
// `do_destroy` do not consult it.
json q_is_closable(shell::Window* w) {
  return bool(gtk_window_get_deletable(gtk(w)));
}
json q_is_enabled(shell::Window* w) {
  return bool(gtk_widget_get_sensitive(w->widget()));
}
json q_theme(shell::Window*) {
  // Must be a `gboolean`: `g_object_get` writes a value of that width through the pointer, which
  // would overrun a `bool`. It stays false, hence "light", when there are no default settings.
  gboolean dark = FALSE;
  if (GtkSettings* s = gtk_settings_get_default())
    g_object_get(s, "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark ? "dark" : "light";
}
// The null answer for names that have nothing to report here. It still runs through `on_window`,
// so an unknown label is an error even for these.
json q_none(shell::Window*) {
  return nullptr;
}

// Accepts null and answers null, so callers pass on what GDK returned without a test of their own.
// Geometry and work area are scaled by this monitor's factor: a 1920 × 1080 area at scale 2
// answers 3840 × 2160.
json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle r, work;
  gdk_monitor_get_geometry(m, &r);
  // What panels and docks leave free; the whole monitor where nothing is reserved.
  gdk_monitor_get_workarea(m, &work);
  const int s = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  // The model may be null. Both branches are wrapped as `json` to give the conditional one type
  // and to keep a null pointer from being read as text.
  return json{{"name", model ? json(model) : json(nullptr)},
              {"position", pos_json(r.x * s, r.y * s)},
              {"size", size_json(r.width * s, r.height * s)},
              {"workArea", json{{"position", pos_json(work.x * s, work.y * s)},
                                {"size", size_json(work.width * s, work.height * s)}}},
              {"scaleFactor", static_cast<double>(s)}};
}
json q_current_monitor(shell::Window* w) {
  GdkWindow* g = gtk_widget_get_window(w->widget());
  // A window that is not realized is on no monitor yet, so the answer is null.
  if (!g) return nullptr;
  return monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(g), g));
}

Outcome primary_monitor(Call&) {
  GdkDisplay* d = gdk_display_get_default();
  // Null covers two cases: no display, or a display that designates no primary monitor.
  return d ? monitor_json(gdk_display_get_primary_monitor(d)) : json(nullptr);
}
// The list is empty, not an error, when there is no display.
Outcome available_monitors(Call&) {
  json out = json::array();
  if (GdkDisplay* d = gdk_display_get_default())
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
      out.push_back(monitor_json(gdk_display_get_monitor(d, i)));
  return out;
}
Outcome monitor_from_point(Call&, double x, double y) {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return json(nullptr);
  // The casts drop the fraction. GDK picks a nearby monitor for a point that lies on none.
  return monitor_json(
      gdk_display_get_monitor_at_point(d, static_cast<int>(x), static_cast<int>(y)));
}
Outcome cursor_position(Call&) {
  GdkDisplay* d = gdk_display_get_default();
  GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // A failure here, where `do_start_dragging` goes on without a pointer: there is no position to
  // answer.
  if (!pointer) return core::Err("no pointer");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return pos_json(x, y);
}
// Answers bare labels, unlike `get_all_webviews`, which answers objects.
Outcome get_all_windows(Call& call) {
  json out = json::array();
  if (call.app)
    for (shell::Window* w : call.app->windows()) out.push_back(w->label());
  return out;
}

Outcome set_title(Call& call, std::string title, std::optional<std::string> label) {
  auto w = target_window(call, label);
  if (!w) return core::Err(w.error());
  gtk_window_set_title(gtk(*w), title.c_str());
  return json(nullptr);
}
Outcome set_size(Call& call, double width, double height, std::optional<std::string> label) {
  auto w = target_window(call, label);
  if (!w) return core::Err(w.error());
  // Tested before the cast, since 0.5 would become 0 and GTK requires a positive size; 640.9
  // passes and becomes 640. The window is looked up first, so an unknown label is reported ahead
  // of a bad size.
  if (width < 1 || height < 1) return core::Err("window size must be at least 1 × 1");
  gtk_window_resize(gtk(*w), static_cast<int>(width), static_cast<int>(height));
  return json(nullptr);
}
Outcome set_position(Call& call, double x, double y, std::optional<std::string> label) {
  auto w = target_window(call, label);
  if (!w) return core::Err(w.error());
  // The casts truncate toward zero, so -10.7 moves the window to -10; negative positions are
  // allowed.
  gtk_window_move(gtk(*w), static_cast<int>(x), static_cast<int>(y));
  return json(nullptr);
}
Outcome create_command(Call& call, core::json::Node options) {
  return create_window(call, options);
}

// Shorthand for the commands whose one argument is the optional label. Commands with other
// arguments, or with no target window, are written out in the table.
#define ON(name, fn) dispatch::sync(name, entry<on_window<fn>, Label>)
// The names stand in ascending order; put a new command in its place. "toggle_maximize" and
// "internal_toggle_maximize" run the same function.
constexpr auto kWindowCommands = dispatch::table(std::array{
    ON("activity_name", q_none),
    dispatch::sync("available_monitors", entry<available_monitors>),
    ON("center", do_center),
    ON("close", do_close),
    dispatch::sync("create", entry<create_command, record<"options">>),
    ON("current_monitor", q_current_monitor),
    dispatch::sync("cursor_position", entry<cursor_position>),
    ON("destroy", do_destroy),
    dispatch::sync("get_all_windows", entry<get_all_windows>),
    ON("hide", do_hide),
    ON("inner_position", q_inner_position),
    ON("inner_size", q_inner_size),
    ON("internal_toggle_maximize", do_toggle_maximize),
    ON("is_always_on_top", q_is_always_on_top),
    ON("is_closable", q_is_closable),
    ON("is_decorated", q_is_decorated),
    ON("is_enabled", q_is_enabled),
    ON("is_focused", q_is_focused),
    ON("is_fullscreen", q_is_fullscreen),
    ON("is_maximizable", q_is_maximizable),
    ON("is_maximized", q_is_maximized),
    ON("is_minimizable", q_is_minimizable),
    ON("is_minimized", q_is_minimized),
    ON("is_resizable", q_is_resizable),
    ON("is_visible", q_is_visible),
    ON("maximize", do_maximize),
    ON("minimize", do_minimize),
    dispatch::sync("monitor_from_point", entry<monitor_from_point, number<"x">, number<"y">>),
    ON("outer_position", q_outer_position),
    ON("outer_size", q_outer_size),
    dispatch::sync("primary_monitor", entry<primary_monitor>),
    ON("scale_factor", q_scale_factor),
    ON("scene_identifier", q_none),
    ON("set_focus", do_focus),
    dispatch::sync("set_position", entry<set_position, number<"x">, number<"y">, Label>),
    dispatch::sync("set_size", entry<set_size, number<"width">, number<"height">, Label>),
    dispatch::sync("set_title", entry<set_title, text<"title">, Label>),
    ON("show", do_show),
    ON("start_dragging", do_start_dragging),
    ON("theme", q_theme),
    ON("title", q_title),
    ON("toggle_maximize", do_toggle_maximize),
    ON("unmaximize", do_unmaximize),
    ON("unminimize", do_unminimize),
});
#undef ON

}  // namespace

std::span<const dispatch::Command> window_commands() {
  return kWindowCommands;
}

}  // namespace builtins
