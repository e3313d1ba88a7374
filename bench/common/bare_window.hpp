#pragma once
// A bare WebKitGTK window showing one small page, drivable by WebKitWebDriver
// (--automation) the same way as the program, so both are timed and weighed
// alike.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace bench {

// Makes the web view of one window; `automation` is set for views a WebDriver
// session asked for.
using MakeView = GtkWidget* (*)(WebKitWebContext* context, bool automation);

// The plain view of a bare window.
GtkWidget* plain_view(WebKitWebContext* context, bool automation);

// A view whose page posts "bench" script messages with replies to `handler`
// (a "script-message-with-reply-received" handler, given the view as its
// data). Each view gets its own content manager, so a message says which
// view sent it.
GtkWidget* message_view(WebKitWebContext* context, bool automation, GCallback handler);

// Runs the main loop. Without --automation one window opens at once; with it,
// WebDriver sessions open the windows, and the program reports `name` as its
// browser name.
int run_bare_window(int argc, char** argv, const char* name, const char* page,
                    MakeView make_view = plain_view);

}  // namespace bench
