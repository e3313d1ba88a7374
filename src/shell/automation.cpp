/*
 * Two signal handlers run in a chain: the web context announces a session, and the session then
 * asks for web views. Both get the App::Impl as their data, so it must outlive them. A request
 * that finds no "main" window opens the configured one and runs the setup hook; other requests get
 * a numbered window.
 */
#include "shell/automation.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "shell/gref_webkit.hpp"

namespace shell {
namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  App& app = *impl->app;
  WindowConfig wc;
  bool is_main = false;
  if (!app.window("main")) {
    for (const auto& c : app.config().windows)
      if (c.label == "main") wc = c, is_main = true;
  }
  if (!is_main) {
    wc.label = "automation-" + std::to_string(++impl->automation_windows);
    wc.url = "about:blank";
  }
  auto created = app.create_window(wc);
  // A failed creation leaves the hold in place, so a later request can still release it.
  if (!created) return nullptr;
  if (is_main) impl->run_setup();
  if (impl->automation_hold) {  // a window now keeps the application alive
    impl->automation_hold = false;
    g_application_release(impl->gapp);
  }
  return (*created)->web_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  const Config& c = impl->app->config();
  auto info = glib_ref::GRef<WebKitApplicationInfo>::adopt(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), "quillon");
  unsigned major = 0, minor = 0, micro = 0;
  // "1.4.2-beta" gives 1, 4 and 2; "1.4" leaves micro at its starting zero.
  std::sscanf(c.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info.get(), major, minor, micro);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), impl);
}

}  // namespace

void enable_automation(App::Impl& impl) {
  webkit_web_context_set_automation_allowed(impl.context, TRUE);
  g_signal_connect(impl.context, "automation-started", G_CALLBACK(on_automation_started), &impl);
}

}  // namespace shell
