// Windows: each a GTK top-level holding one web view with a content manager
// of its own (so a script message always names its window), the bridge, the
// window's label for the page, and the signals start-up hears about.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>
#include <vector>

#include "core/json_text.hpp"
#include "shell/app.hpp"
#include "shell/app_impl.hpp"
#include "shell/background.hpp"
#include "shell/bridge.hpp"
#include "shell/caret_blink.hpp"
#include "shell/drop.hpp"
#include "shell/gref_webkit.hpp"
#include "shell/ui_thread.hpp"
#include "shell/window_fit.hpp"
#include "shell/window_keys.hpp"

namespace shell {
namespace {

std::string resolve_url(const std::string& url) {
  if (url.find("://") != std::string::npos || url.starts_with("about:")) return url;
  std::string path = url;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return std::string(kPageOrigin) + "/" + path;
}

// A key, a click or focus: a focused field's caret blinks again, for the
// desktop's blink time-out.
gboolean note_caret_input(GtkWidget*, GdkEvent*, gpointer) {
  desktop_caret_blink().input();
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->app().impl().window_event_of(*w, WindowEvent::Kind::close_requested);
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  App::Impl& impl = w->app().impl();
  auto it = impl.windows.find(w->label());
  if (it == impl.windows.end() || it->second.get() != w) return;
  std::unique_ptr<Window> owned = std::move(it->second);
  impl.windows.erase(it);
  impl.events.forget(w->view_id());
  impl.window_event_of(*w, WindowEvent::Kind::destroyed);
  GApplication* gapp = impl.gapp;
  // Freed on the next turn of the loop, after GTK is done with the signal.
  auto* raw = owned.release();
  defer_to_ui([raw, gapp] {
    delete raw;
    g_application_release(gapp);
  });
}

// A key is the window's only when the page left it unhandled, so a page
// that takes a key (one driving another computer, say) keeps it.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const auto key =
      window_key(event->keyval, static_cast<GdkModifierType>(event->state), w->label() == "main");
  if (key == WindowKey::none) return FALSE;
  static ReturnedKeys returned;
  if (!returned.returned(event->time, event->keyval, event->state)) return FALSE;
  if (key == WindowKey::close) {
    w->close();
    return TRUE;
  }
  // Closed as the user would close each, so every window's goodbye runs.
  std::vector<Window*> all;
  for (auto& [label, window] : w->app().impl().windows) all.push_back(window.get());
  for (Window* each : all) each->close();
  return TRUE;
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->widget()) gtk_widget_destroy(w->widget());
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // A new document starts with no listeners; the old one's are gone.
  if (event != WEBKIT_LOAD_STARTED) return;
  w->app().impl().events.forget(w->view_id());
  w->app().impl().window_event_of(*w, WindowEvent::Kind::document_gone);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->app().impl().events.forget(w->view_id());
  w->app().impl().window_event_of(*w, WindowEvent::Kind::document_gone);
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* w = static_cast<Window*>(data);
  auto& impl = w->app().impl();
  return impl.permission && impl.permission(*w, request) ? TRUE : FALSE;
}

// The window's label for the page, set before any of its scripts run.
void add_label_script(WebKitUserContentManager* ucm, const std::string& label) {
  const std::string script =
      "window.__QUILLON__ = Object.assign(window.__QUILLON__ || {}, {label: " +
      core::json::dump(nlohmann::json(label)) + "});";
  auto us = glib_ref::GRef<WebKitUserScript>::adopt(
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(ucm, us.get());
}

void set_icon(GtkWindow* win, const Icon& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() !=
          static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)
    return;
  auto bytes = glib_ref::GRef<GBytes>::adopt(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  auto pix = glib_ref::GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
  gtk_window_set_icon(win, pix.get());
}

// The work area of the monitor a new window opens on, in logical pixels:
// the primary one, else the first; none known gives zero.
GdkRectangle work_area(GtkWindow* win) {
  GdkRectangle area{};
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(win));
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

void set_geometry(GtkWindow* win, const WindowConfig& wc) {
  gtk_window_set_title(win, wc.title.c_str());
  const GdkRectangle area = work_area(win);
  const FittedSize fit =
      fit_to_work_area(wc.width, wc.height, wc.min_width, wc.min_height, area.width, area.height);
  gtk_window_set_default_size(win, fit.width, fit.height);
  GdkGeometry geo{};
  int hints = 0;
  if (fit.min_width || fit.min_height) {
    geo.min_width = fit.min_width.value_or(0);
    geo.min_height = fit.min_height.value_or(0);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (wc.max_width || wc.max_height) {
    geo.max_width = wc.max_width.value_or(G_MAXINT);
    geo.max_height = wc.max_height.value_or(G_MAXINT);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(win, nullptr, &geo, static_cast<GdkWindowHints>(hints));
  if (wc.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(win, wc.resizable);
  gtk_window_set_decorated(win, wc.decorations);
}

// Needs the screen's RGBA visual before the window is realized; without one
// (no compositing) the window stays opaque.
void make_transparent(GtkWindow* win, WebKitWebView* view) {
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(win))))
    gtk_widget_set_visual(GTK_WIDGET(win), rgba);
  gtk_widget_set_app_paintable(GTK_WIDGET(win), TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
}

// Received live video is decoded in a worker and written into a track
// generator, which this engine ships switched off. Without it the page paints
// each picture into a canvas and captures it, which the software renderer
// cannot keep up with at 720p.
void enable_track_generator(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(f)) == "MediaStreamTrackProcessing")
      webkit_settings_set_feature_enabled(settings, f, TRUE);
  }
  webkit_feature_list_unref(features);
}

}  // namespace

void Window::show() {
  if (window_) gtk_widget_show_all(window_);
}
void Window::unminimize() {
  if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
}
void Window::focus() {
  if (window_) gtk_window_present(GTK_WINDOW(window_));
}
void Window::close() {
  App* app = app_;
  std::string label = label_;
  defer_to_ui([app, label] {
    if (Window* w = app->window(label)) gtk_window_close(GTK_WINDOW(w->window_));
  });
}

Window* App::create_window_impl(const WindowConfig& wc, bool automation) {
  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->app_ = this;
  w->label_ = wc.label;
  w->view_id_ = impl_->next_view++;

  GtkWidget* view = nullptr;
  {
    auto ucm = glib_ref::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    add_label_script(ucm.get(), wc.label);
    install_bridge(ucm.get(), *w);
    view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                                   "user-content-manager", ucm.get(), "is-controlled-by-automation",
                                   automation ? TRUE : FALSE, nullptr));
  }
  w->view_ = WEBKIT_WEB_VIEW(view);
  enable_track_generator(w->view_);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->window_ = win;
  set_geometry(GTK_WINDOW(win), wc);
  set_icon(GTK_WINDOW(win), config_.icon);
  gtk_container_add(GTK_CONTAINER(win), view);
  if (wc.transparent) {
    make_transparent(GTK_WINDOW(win), WEBKIT_WEB_VIEW(view));
  } else {
    // Before the first frame: a dark theme must not open as a light window.
    background::prepare(*this, *w);
  }

  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), w);
  for (const char* input : {"key-press-event", "button-press-event", "focus-in-event"})
    g_signal_connect(win, input, G_CALLBACK(note_caret_input), nullptr);
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), w);
  g_signal_connect(win, "key-press-event", G_CALLBACK(on_key_press), w);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), w);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), w);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), w);
  watch_drops(*w);

  impl_->windows.emplace(wc.label, std::move(owned));
  g_application_hold(impl_->gapp);
  webkit_web_view_load_uri(w->view_, resolve_url(wc.url).c_str());
  if (wc.visible) {
    gtk_widget_show_all(win);
    if (wc.focus) gtk_window_present(GTK_WINDOW(win));
  } else {
    gtk_widget_show(view);
  }
  return w;
}

}  // namespace shell
