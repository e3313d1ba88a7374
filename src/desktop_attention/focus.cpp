#include "desktop_attention/focus.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "shell/app.hpp"

namespace desktop_attention {

bool any_window_focused(shell::App& app) {
  for (shell::Window* w : app.windows()) {
    GtkWidget* widget = w->widget();
    if (widget && GTK_IS_WINDOW(widget) && gtk_window_is_active(GTK_WINDOW(widget))) return true;
  }
  return false;
}

bool ask_ui(const Post& post, std::function<bool()> query, std::chrono::milliseconds bound) {
  // Only the posted work holds the promise: dropped unrun, it breaks the
  // promise and the wait ends at once; run late, it answers nobody.
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  post([answer = std::move(answer), query = std::move(query)] { answer->set_value(query()); });
  if (future.wait_for(bound) != std::future_status::ready) return false;
  try {
    return future.get();
  } catch (const std::future_error&) {
    return false;
  }
}

}  // namespace desktop_attention
