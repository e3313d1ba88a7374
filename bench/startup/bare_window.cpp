// A bare WebKitGTK window showing one small page, drivable by WebKitWebDriver
// (--automation) the same way as the program, so both are timed and weighed
// alike.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><title>bare</title></head>"
    "<body><div id=\"root\"><h1>bare</h1></div></body></html>";

GtkWidget* new_window(WebKitWebContext* context, bool automation) {
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                              "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 780);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "http://localhost/");
  gtk_widget_show_all(window);
  return view;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer context) {
  return WEBKIT_WEB_VIEW(new_window(static_cast<WebKitWebContext*>(context), true));
}

void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), context);
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = argc > 1 && std::strcmp(argv[1], "--automation") == 0;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  } else {
    new_window(context, false);
  }
  gtk_main();
  return 0;
}
