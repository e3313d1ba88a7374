// The reference of the speech-relay benchmark: a bare WebKitGTK window whose
// page asks native code, by a script message, to read a URL; a thread reads
// the answer with libcurl and every received frame is posted to the UI
// thread and handed to the page with call_async_javascript_function (Base64
// text in the arguments, a Uint8Array on the page), then one empty frame
// ends it. That is the least a native relay of streamed bytes can do, so the
// program's road (session, policy, command dispatch, channel) is measured
// against it.
//
// The page posts {"cmd":"relay","url":…} to `window.webkit.messageHandlers.bench`;
// frames arrive at `window.__BARE__.frame(bytes)`.
#include <curl/curl.h>
#include <jsc/jsc.h>

#include <string>
#include <thread>

#include "bare_window.hpp"

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><title>bare-relay</title></head>"
    "<body><div id=\"root\"><h1>bare</h1></div></body></html>";

constexpr const char* kDeliver =
    "const b = window.__BARE__;"
    "if (b && typeof b.frame === 'function') b.frame(Uint8Array.fromBase64"
    " ? Uint8Array.fromBase64(message)"
    " : Uint8Array.from(atob(message), (c) => c.charCodeAt(0)));";

struct Frame {
  WebKitWebView* view;
  std::string base64;
};

gboolean deliver(gpointer data) {
  auto* f = static_cast<Frame*>(data);
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "message", g_variant_new_string(f->base64.c_str()));
  GVariant* args = g_variant_ref_sink(g_variant_builder_end(&b));
  webkit_web_view_call_async_javascript_function(f->view, kDeliver, -1, args, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
  g_variant_unref(args);
  g_object_unref(f->view);
  delete f;
  return G_SOURCE_REMOVE;
}

void post(WebKitWebView* view, const char* bytes, std::size_t size) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes), size);
  auto* f = new Frame{WEBKIT_WEB_VIEW(g_object_ref(view)), text};
  g_free(text);
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver, f, nullptr);
}

size_t on_data(char* data, size_t size, size_t n, void* user) {
  if (size * n > 0) post(static_cast<WebKitWebView*>(user), data, size * n);
  return size * n;
}

void relay(WebKitWebView* view, std::string url) {
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, view);
  curl_easy_perform(c);
  curl_easy_cleanup(c);
  post(view, "", 0);
  g_object_unref(view);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  JSCContext* js = jsc_value_get_context(value);
  JSCValue* url = jsc_value_object_get_property(value, "url");
  gchar* text = jsc_value_is_string(url) ? jsc_value_to_string(url) : nullptr;
  g_object_unref(url);
  if (!text) {
    webkit_script_message_reply_return_error_message(reply, "no url");
    return TRUE;
  }
  std::thread(relay, WEBKIT_WEB_VIEW(g_object_ref(view)), std::string(text)).detach();
  g_free(text);
  JSCValue* answer = jsc_value_new_null(js);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

GtkWidget* relay_view(WebKitWebContext* context, bool automation) {
  return bench::message_view(context, automation, G_CALLBACK(on_message));
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  return bench::run_bare_window(argc, argv, "bare-relay", kPage, relay_view);
}
