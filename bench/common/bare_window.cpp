/*
 * Puts a page given as a string into a WebKitGTK window and runs the GTK main loop until a window
 * is destroyed. run_bare_window fills g_setup first, because the signal handlers take the name,
 * the page and the view factory from there. Without automation it calls new_window directly; with
 * it, on_automation_started answers a new session by connecting on_create_web_view, which calls
 * new_window when the driver asks for a view.
 */
#include "bare_window.hpp"

#include <cstring>

namespace bench {
namespace {

// Holds bare pointers, so the name and page texts must outlive the main loop.
struct Setup {
  const char* name;
  const char* page;
  MakeView make_view;
};

Setup g_setup;

GtkWidget* new_window(WebKitWebContext* context, bool automation) {
  GtkWidget* view = g_setup.make_view(context, automation);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 780);
  gtk_container_add(GTK_CONTAINER(window), view);
  // Destroying one window ends the main loop, even if a session has opened others.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // Swapped, so that gtk_widget_destroy gets the window rather than the view that emitted the
  // signal.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), g_setup.page, "http://localhost/");
  gtk_widget_show_all(window);
  return view;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer context) {
  return WEBKIT_WEB_VIEW(new_window(static_cast<WebKitWebContext*>(context), true));
}

void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_setup.name);
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), context);
}

}  // namespace

GtkWidget* plain_view(WebKitWebContext* context, bool automation) {
  return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                 "is-controlled-by-automation", automation ? TRUE : FALSE,
                                 nullptr));
}

GtkWidget* message_view(WebKitWebContext* context, bool automation, GCallback handler) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                   "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::bench", handler, view);
  // The view holds its own reference to the manager, so the local one can go.
  g_object_unref(ucm);
  return view;
}

int run_bare_window(int argc, char** argv, const char* name, const char* page, MakeView make_view) {
  g_setup = {name, page, make_view};
  // Read before gtk_init, which may take options out of argv.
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

}  // namespace bench
