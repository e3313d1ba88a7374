#include "shell/background.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <mutex>
#include <utility>
#include <vector>

#include "paths/paths.hpp"
#include "shell/app.hpp"
#include "shell/ui_thread.hpp"
#include "window_background/colour_file.hpp"

namespace shell::background {
namespace {

using window_background::Rgb;

// The page's own theme backgrounds, for when nothing is stored.
constexpr Rgb kLight{0xf8, 0xf5, 0xee};
constexpr Rgb kDark{0x19, 0x1c, 0x1a};

// What the page's "system" theme resolves to: WebKit answers the page's
// colour-scheme query from the same GTK settings.
Rgb system_guess() {
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  if (GtkSettings* s = gtk_settings_get_default())
    g_object_get(s, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme,
                 nullptr);
  bool dark = prefer_dark;
  if (theme) {
    const std::string name(theme);
    g_free(theme);
    auto ends_with = [&](std::string_view end) {
      return name.size() >= end.size() &&
             name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    dark = dark || ends_with("-dark") || ends_with("-Dark") || ends_with(":dark");
  }
  return dark ? kDark : kLight;
}

struct Memory {
  std::mutex lock;
  bool known = false;    // the file was read, or the page has reported since
  bool loading = false;  // a read is under way
  std::optional<Rgb> stored;
  // Windows created before the stored colour was known (UI thread only).
  std::vector<std::pair<std::string, ViewId>> waiting;
  // One writer at a time, so the file ends up with the latest report.
  std::mutex write_lock;
};

Memory& memory() {
  static Memory m;  // lives as long as the process: late workers may still use it
  return m;
}

void paint(Window& w, const Rgb& c) {
  GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, 1.0};
  webkit_web_view_set_background_color(w.web_view(), &rgba);

  // One provider per window, replaced in place when the colour changes.
  auto* provider =
      static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(w.widget()), "quillon-background"));
  if (!provider) {
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(w.widget()),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data_full(G_OBJECT(w.widget()), "quillon-background", provider, g_object_unref);
  }
  const std::string css = "window { background-color: " + window_background::format(c) + "; }";
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
}

// A window may be gone by the time a colour arrives; only a live window with
// the same web view is painted.
void paint_if_alive(App& app, const std::string& label, ViewId view, const Rgb& c) {
  Window* w = app.window(label);
  if (w && w->view_id() == view) paint(*w, c);
}

void loaded(App& app, std::optional<Rgb> from_file) {
  Memory& m = memory();
  std::optional<Rgb> colour;
  std::vector<std::pair<std::string, ViewId>> waiting;
  {
    std::lock_guard guard(m.lock);
    m.loading = false;
    // A report of the page that came first is newer than the file.
    if (!m.known) {
      m.known = true;
      m.stored = from_file;
    }
    colour = m.stored;
    waiting.swap(m.waiting);
  }
  const Rgb c = colour.value_or(system_guess());
  for (const auto& [label, view] : waiting) paint_if_alive(app, label, view, c);
}

}  // namespace

void prepare(App& app, Window& window) {
  Memory& m = memory();
  bool known = false;
  std::optional<Rgb> colour;
  bool start = false;
  {
    std::lock_guard guard(m.lock);
    known = m.known;
    colour = m.stored;
    if (!known) {
      m.waiting.emplace_back(window.label(), window.view_id());
      start = !m.loading;
      m.loading = true;
    }
  }
  // Until the stored colour is known the view keeps WebKit's default: a
  // guess painted now and corrected a few milliseconds later can come back
  // as a light frame once the page starts drawing, the very flash this is
  // here to prevent. The read takes far less than the window needs to map.
  if (known) paint(window, colour.value_or(system_guess()));
  if (!start) return;
  auto dir = paths::config_dir(app.config().app_id);
  if (!dir) {
    loaded(app, std::nullopt);
    return;
  }
  App* a = &app;
  app.runtime().spawn_blocking([a, dir = std::move(dir).value()](const core::CancellationToken&) {
    auto c = window_background::load(dir);
    post_to_ui([a, c] { loaded(*a, c); });
  });
}

core::Status remember(App& app, const std::string& label,
                      const std::optional<std::string>& colour) {
  std::optional<Rgb> c;
  if (colour) {
    c = window_background::parse(*colour);
    if (!c) return core::Err("window background: not a #rrggbb colour");
  }
  const auto dir = QTRY(paths::config_dir(app.config().app_id));
  Memory& m = memory();
  core::Status written;
  {
    std::lock_guard writing(m.write_lock);
    bool unchanged = false;
    {
      // Memory first: a window opened while the file is being written must
      // already get the colour the page has just reported.
      std::lock_guard guard(m.lock);
      unchanged = m.known && m.stored == c;
      m.known = true;
      m.stored = c;
    }
    if (!unchanged) written = c ? window_background::save(dir, *c) : window_background::forget(dir);
  }
  App* a = &app;
  post_to_ui([a, label, c] {
    Window* w = a->window(label);
    if (w) paint(*w, c.value_or(system_guess()));
  });
  return written;
}

}  // namespace shell::background
