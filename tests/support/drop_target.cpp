// A small X client for the drag-and-drop tests: a 300 × 300 window at the
// position given on its command line. As a target (no files named) it
// accepts one drop of `text/uri-list` in copy mode, prints {"ready":true}
// once it is mapped, then one line {"action":…,"uris":[…]} for the drop, and
// exits. Given files, it is instead a drag source offering them as a URI
// list to a drag begun with the first button in it.
//
//   quillon-test-drop-target X Y [FILE…]
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string quoted(const char* s) {
  std::string out = "\"";
  for (const char* p = s; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

void on_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                 guint time, gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  std::string line =
      std::string("{\"action\":") +
      (gdk_drag_context_get_selected_action(context) == GDK_ACTION_COPY ? "\"copy\""
                                                                        : "\"other\"") +
      ",\"uris\":[";
  for (gchar** u = uris; u && *u; ++u) line += (u == uris ? "" : ",") + quoted(*u);
  line += "]}\n";
  g_strfreev(uris);
  gtk_drag_finish(context, TRUE, FALSE, time);
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  gtk_main_quit();
}

std::vector<std::string> g_offered;

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  std::vector<gchar*> list;
  for (auto& u : g_offered) list.push_back(u.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::fputs("{\"ready\":true}\n", stdout);
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "quillon drop target");
  gtk_window_set_default_size(GTK_WINDOW(win), 300, 300);
  if (argc >= 3) gtk_window_move(GTK_WINDOW(win), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  for (int i = 3; i < argc; ++i) {
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (uri) g_offered.emplace_back(uri);
    g_free(uri);
  }
  if (g_offered.empty()) {
    gtk_drag_dest_set(win, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_set_target_list(win, targets);
    g_signal_connect(win, "drag-data-received", G_CALLBACK(on_received), nullptr);
  } else {
    gtk_drag_source_set(win, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_set_target_list(win, targets);
    g_signal_connect(win, "drag-data-get", G_CALLBACK(on_data_get), nullptr);
  }
  gtk_target_list_unref(targets);
  g_signal_connect(win, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
