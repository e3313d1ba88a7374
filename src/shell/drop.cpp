/*
 * Turns four GTK drag signals into window events. The state between them lives in the Window:
 * whether the pointer is inside, the paths received so far, and a drop still waiting for its
 * paths. Data and drop may come in either order; the second to arrive reports the drop.
 */
#include "shell/drop.hpp"

#include <gtk/gtk.h>

#include "shell/app_impl.hpp"

namespace shell {

// The file list usually arrives while the pointer moves (WebKit asks for it
// to decide the drop effect); a drop that comes before its data is completed
// when the data arrives.
struct DropWatch {
  static void report(Window* w, WindowEvent::Kind kind, std::vector<std::filesystem::path> paths,
                     int x, int y) {
    w->app().impl().window_event_of(*w, kind, std::move(paths), x, y);
  }
  static gboolean motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // The first motion after a leave or a drop counts as a new drag, so paths and a pending drop
    // left from the last one are cleared here.
    if (!w->drag_inside_) {
      w->drag_inside_ = true;
      w->drop_pending_ = false;
      w->drag_paths_.clear();
      report(w, WindowEvent::Kind::drag_enter, {}, x, y);
    } else {
      report(w, WindowEvent::Kind::drag_over, {}, x, y);
    }
    return FALSE;
  }
  static void leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // The paths are kept, because GTK also sends drag-leave just before drag-drop.
    w->drag_inside_ = false;
    report(w, WindowEvent::Kind::drag_leave, {}, 0, 0);
  }
  static void received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* sel, guint, guint,
                       gpointer data) {
    auto* w = static_cast<Window*>(data);
    gchar** uris = gtk_selection_data_get_uris(sel);
    if (!uris) return;
    std::vector<std::filesystem::path> paths;
    for (gchar** u = uris; *u; ++u) {
      if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.emplace_back(file);
        g_free(file);
      }
    }
    g_strfreev(uris);
    w->drag_paths_ = std::move(paths);
    if (w->drop_pending_) {
      w->drop_pending_ = false;
      // Uses the position saved by drop(). The list can be empty here if no URI named a local
      // file.
      report(w, WindowEvent::Kind::drop, std::move(w->drag_paths_), w->drop_x_, w->drop_y_);
      w->drag_paths_.clear();
    }
  }
  static gboolean drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->drag_inside_ = false;
    w->drop_x_ = x;
    w->drop_y_ = y;
    if (!w->drag_paths_.empty()) {
      report(w, WindowEvent::Kind::drop, std::move(w->drag_paths_), x, y);
      w->drag_paths_.clear();
    } else {
      w->drop_pending_ = true;
    }
    return FALSE;  // WebKit still delivers the drop to the page
  }
};

// The handlers keep a bare pointer to the window, so it must outlive these connections.
void watch_drops(Window& w) {
  GtkWidget* view = GTK_WIDGET(w.web_view());
  g_signal_connect(view, "drag-motion", G_CALLBACK(DropWatch::motion), &w);
  g_signal_connect(view, "drag-leave", G_CALLBACK(DropWatch::leave), &w);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(DropWatch::received), &w);
  g_signal_connect(view, "drag-drop", G_CALLBACK(DropWatch::drop), &w);
}

}  // namespace shell
