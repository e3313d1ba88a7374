// The reference of the IPC benchmark: a bare WebKitGTK window whose page
// talks to native code the cheapest way WebKit offers, a script message with
// a reply. Driven by WebKitWebDriver (--automation) like the program, so both
// carry the same automation overhead.
//
// The page posts JSON texts to `window.webkit.messageHandlers.bench`:
//   {"cmd":"call"}                    answered with a small JSON text;
//   {"cmd":"event","event":…,"payload":…}
//                                     answered with null, then the event is
//                                     delivered to `window.__BARE__.event`
//                                     with call_async_javascript_function,
//                                     the way the program delivers its events.
#include <jsc/jsc.h>

#include <nlohmann/json.hpp>
#include <string>

#include "bare_window.hpp"

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><title>bare-ipc</title></head>"
    "<body><div id=\"root\"><h1>bare</h1></div></body></html>";

// Roughly the size and shape of a small command answer.
constexpr const char* kAnswer =
    R"({"version":"0.0.0","commit":"0000000000000000000000000000000000000000",)"
    R"("built":"1970-01-01T00:00:00Z","channel":"bench","platform":"linux"})";

constexpr const char* kDeliverEvent =
    "const b = window.__BARE__;"
    "if (b && typeof b.event === 'function') b.event(name, JSON.parse(payload));";

void deliver(WebKitWebView* view, const std::string& event, const std::string& payload) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "name", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  GVariant* args = g_variant_ref_sink(g_variant_builder_end(&b));
  webkit_web_view_call_async_javascript_function(view, kDeliverEvent, -1, args, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
  g_variant_unref(args);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  JSCContext* js = jsc_value_get_context(value);
  gchar* text = jsc_value_to_string(value);
  auto message = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  const std::string cmd = message.is_object() && message.value("cmd", nlohmann::json()).is_string()
                              ? message["cmd"].get<std::string>()
                              : std::string();
  if (cmd == "call") {
    JSCValue* answer = jsc_value_new_string(js, kAnswer);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  } else if (cmd == "event" && message.value("event", nlohmann::json()).is_string()) {
    JSCValue* answer = jsc_value_new_null(js);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    const nlohmann::json payload = message.value("payload", nlohmann::json());
    deliver(view, message["event"].get<std::string>(), payload.dump());
  } else {
    webkit_script_message_reply_return_error_message(reply, "unknown message");
  }
  return TRUE;
}

GtkWidget* ipc_view(WebKitWebContext* context, bool automation) {
  return bench::message_view(context, automation, G_CALLBACK(on_message));
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_bare_window(argc, argv, "bare-ipc", kPage, ipc_view);
}
