/*
 * Carries out the ghost window operations on GTK through the shell's UI thread, and records
 * whether the display can show such a window. Asking whether the window exists and creating it
 * block the caller through ask_ui; showing, hiding and moving are posted without waiting for the
 * result. The window is looked up by its label each time, so no handle holds a pointer to it.
 */
#include "agent_ghost/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <future>

#include "shell/app.hpp"

namespace agent_ghost {
namespace {

// How long a command waits for the UI thread to answer a question about the
// window before it gives up.
constexpr std::chrono::seconds kUiAnswer{5};

template <class T>
core::Result<T> ask_ui(shell::App& app, std::function<T()> question) {
  // Shared with the posted task because the wait may give up first: a late answer then still has a
  // promise to write to.
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  app.post([answer, question = std::move(question)] { answer->set_value(question()); });
  if (future.wait_for(kUiAnswer) != std::future_status::ready)
    return core::Err("ghost window: the window thread did not answer");
  return future.get();
}

const std::string kLabel(kGhostLabel);

void configure(shell::Window& w) {
  GtkWindow* win = GTK_WINDOW(w.widget());
  // Not resizable, so the window takes its content's size: hold the view at 180.
  gtk_widget_set_size_request(GTK_WIDGET(w.web_view()), kGhostSize, kGhostSize);
  gtk_widget_set_can_focus(GTK_WIDGET(w.web_view()), FALSE);
  gtk_window_set_keep_above(win, TRUE);
  gtk_window_set_keep_below(win, FALSE);
  gtk_window_set_accept_focus(win, FALSE);
  gtk_window_set_focus_on_map(win, FALSE);
  gtk_window_set_skip_taskbar_hint(win, TRUE);
  gtk_window_set_skip_pager_hint(win, TRUE);
  gtk_window_stick(win);
  // The pointer passes through. The region goes through GTK, which applies
  // it again whenever the window is realized; a bare GDK call would be undone.
  cairo_region_t* nothing = cairo_region_create();
  gtk_widget_input_shape_combine_region(GTK_WIDGET(win), nothing);
  cairo_region_destroy(nothing);
}

class GtkGhost final : public GhostWindow {
 public:
  explicit GtkGhost(shell::App& app) : app_(app) {}

  bool exists() override {
    shell::App* app = &app_;
    auto there = ask_ui<bool>(app_, [app] { return app->window(kLabel) != nullptr; });
    // No answer in time counts as no window, so the caller skips its step instead of failing.
    return there.ok() && *there;
  }

  core::Status get_or_create() override {
    shell::App* app = &app_;
    auto made = ask_ui<core::Status>(app_, [app]() -> core::Status {
      // Test and creation run in one task on the UI thread, so two shows at the same moment cannot
      // both create a window.
      if (app->window(kLabel)) return {};
      shell::WindowConfig wc;
      wc.label = kLabel;
      wc.url = "index.html#agent-ghost";
      wc.title = "";
      wc.width = kGhostSize;
      wc.height = kGhostSize;
      wc.resizable = false;
      wc.visible = false;
      wc.focus = false;
      wc.decorations = false;
      wc.transparent = true;
      auto w = app->create_window(wc);
      if (!w) return core::Err(std::move(w).error());
      configure(**w);
      return {};
    });
    // The outer failure says the UI thread did not answer in time, the inner one that creating the
    // window failed.
    if (!made) return core::Err(std::move(made).error());
    return *made;
  }

  void emit(std::string payload) override {
    app_.emit_text_to(kLabel, std::string(kGhostEvent), std::move(payload));
  }

  core::Status show() override {
    on_window([](shell::Window& w) { gtk_widget_show_all(w.widget()); });
    return {};
  }

  void hide() override {
    on_window([](shell::Window& w) { gtk_widget_hide(w.widget()); });
  }

  core::Status move_to(double x, double y) override {
    on_window([x, y](shell::Window& w) {
      // GTK takes whole numbers; rounding turns 410.6 into 411 where a plain cast would give 410.
      gtk_window_move(GTK_WINDOW(w.widget()), static_cast<int>(std::lround(x)),
                      static_cast<int>(std::lround(y)));
    });
    return {};
  }

 private:
  void on_window(std::function<void(shell::Window&)> fn) {
    // The task captures the app and not `this`, because a handle made for one command may be gone
    // before the task runs. The app itself must outlive the task.
    shell::App* app = &app_;
    app_.post([app, fn = std::move(fn)] {
      if (shell::Window* w = app->window(kLabel)) fn(*w);
    });
  }
  shell::App& app_;
};

}  // namespace

std::shared_ptr<GhostWindow> ghost_window(shell::App& app) {
  return std::make_shared<GtkGhost>(app);
}

void detect_ghost_support(shell::App& app) {
  bool supported = false;
  if (GdkDisplay* display = gdk_display_get_default()) {
    // gtk_window_move has no effect under Wayland and a see-through window needs a compositor, so
    // only a composited X11 screen counts.
    if (std::string_view(G_OBJECT_TYPE_NAME(display)) == "GdkX11Display") {
      GdkScreen* screen = gdk_display_get_default_screen(display);
      supported = screen && gdk_screen_is_composited(screen);
    }
  }
  if (auto state = app.state<GhostSupport>()) state->supported.store(supported);
}

}  // namespace agent_ghost
