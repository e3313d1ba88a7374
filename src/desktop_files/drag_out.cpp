/*
 * Makes a window's widget the source of one native file drag. The files become URIs in a
 * heap-allocated state that two signal handlers share: one hands the URIs to the drop target on
 * request, the other disconnects both and frees the state when the drag ends. If GTK cannot begin
 * the drag, the same cleanup happens at once.
 */
#include "desktop_files/drag_out.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "shell/app.hpp"

namespace desktop_files {
namespace {

constexpr int kIconSize = 128;

// The picture under the pointer: a sheet of paper with a folded corner, drawn
// once into a 128 × 128 RGBA image.
GdkPixbuf* drag_icon() {
  // Built on the first call and kept for the life of the process, so later drags share it.
  static GdkPixbuf* icon = [] {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize);
    // Rows may be padded, so a pixel is found through the stride, not through width times four.
    const int stride = gdk_pixbuf_get_rowstride(pb);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    constexpr int left = 24, right = 104, top = 12, bottom = 116, fold = 26;
    for (int y = 0; y < kIconSize; ++y)
      for (int x = 0; x < kIconSize; ++x) {
        guchar* p = px + y * stride + x * 4;
        // The corner is cut along a diagonal from x = 78: row 12 keeps x up to 78, row 22 up to
        // 88.
        const bool inside =
            x >= left && x < right && y >= top && y < bottom &&
            !(x >= right - fold && y < top + fold && (x - (right - fold)) > (y - top));
        // The outline also follows the diagonal: in row 22 it covers x = 85 to 88.
        const bool edge =
            inside &&
            (x < left + 3 || x >= right - 3 || y < top + 3 || y >= bottom - 3 ||
             (x >= right - fold && y < top + fold && (x - (right - fold)) >= (y - top) - 3));
        guchar rgba[4] = {0, 0, 0, 0};
        if (edge) {
          rgba[0] = 70, rgba[1] = 90, rgba[2] = 120, rgba[3] = 255;
        } else if (inside) {
          rgba[0] = 245, rgba[1] = 247, rgba[2] = 250, rgba[3] = 235;
        }
        std::copy(rgba, rgba + 4, p);
      }
    return pb;
  }();
  return icon;
}

// One drag's data, freed when the drag ends.
struct DragOut {
  GtkWidget* source = nullptr;
  std::vector<std::string> uris;
  // Both ids are kept because the widget outlives the drag: a handler left connected would run on
  // freed state at the next one.
  gulong get_id = 0;
  gulong end_id = 0;
};

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
  auto* d = static_cast<DragOut*>(user);
  std::vector<gchar*> list;
  // The pointers borrow from the stored strings; GTK makes its own copy. The list has to end in a
  // null pointer.
  for (auto& u : d->uris) list.push_back(u.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

void on_end(GtkWidget*, GdkDragContext*, gpointer user) {
  auto* d = static_cast<DragOut*>(user);
  g_signal_handler_disconnect(d->source, d->get_id);
  g_signal_handler_disconnect(d->source, d->end_id);
  const std::unique_ptr<DragOut> ended{d};  // the drag is over: its state goes
}

}  // namespace

bool start_drag_out(shell::Window& window, const std::vector<std::filesystem::path>& files) {
  GtkWidget* source = window.widget();
  // An unrealized widget has no native window for a drag to start from.
  if (!source || !gtk_widget_get_realized(source)) return false;
  // Owned by the drag from here on: freed by its end, or below when it cannot begin.
  auto* d = std::make_unique<DragOut>(DragOut{source, {}, 0, 0}).release();
  for (const auto& f : files) {
    // Null when the path cannot be made a URI, such as a relative one; that file is left out and
    // the rest still go.
    gchar* uri = g_filename_to_uri(f.c_str(), nullptr, nullptr);
    if (uri) d->uris.emplace_back(uri);
    g_free(uri);
  }
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  d->get_id = g_signal_connect(source, "drag-data-get", G_CALLBACK(on_data_get), d);
  d->end_id = g_signal_connect(source, "drag-end", G_CALLBACK(on_end), d);
  GdkDragContext* context =
      gtk_drag_begin_with_coordinates(source, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
  gtk_target_list_unref(targets);
  if (!context) {
    g_signal_handler_disconnect(source, d->get_id);
    g_signal_handler_disconnect(source, d->end_id);
    const std::unique_ptr<DragOut> ended{d};  // no drag began, so nothing else ends it
    return false;
  }
  gtk_drag_set_icon_pixbuf(context, drag_icon(), kIconSize / 2, kIconSize / 2);
  return true;
}

}  // namespace desktop_files
