/*
 * Carries a page's command from a script message to route_call and its answer back as the
 * message's reply. on_bridge_message splits the text, builds a Responder that keeps the script
 * context and the reply object alive, checks the view's address, parses the arguments and then
 * routes the call. From the Responder on, refusals take the same way back as results, debug line
 * included. bridge_answer writes the JSON text that the page receives.
 */
#include "shell/bridge.hpp"

#include <webkit2/webkit2.h>

#include <chrono>

#include "core/encoding.hpp"
#include "debug_log/debug_log.hpp"
#include "shell/app_impl.hpp"
#include "shell/calls.hpp"
#include "shell/gref_webkit.hpp"
#include "shell/ui_thread.hpp"

namespace shell {
namespace {

// The debug line of a call's answer, with how long the call took.
struct AnswerNote {
  explicit AnswerNote(std::string call) : name(std::move(call)) {}
  void write(int status) const {
    if (!debug_log::enabled()) return;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - since);
    debug_log::CallScope serving(name);
    debug_log::note("answered " + std::to_string(status) + " after " +
                    std::to_string(took.count()) + " ms");
  }
  std::string name;
  // Taken when the note is built, before the address check and parsing, so the logged time covers
  // both as well as the handler's work.
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
};

bool own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri) return false;
  std::string_view u(uri);
  const std::string_view origin = kPageOrigin;
  return u.starts_with(origin) && (u.size() == origin.size() || u[origin.size()] == '/' ||
                                   u[origin.size()] == '?' || u[origin.size()] == '#');
}

// "<page id>\n<command>\n<arguments>" arrives; the answer goes back
// through `reply`. The page's id is only ever written to the debug lines.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  App::Impl& impl = w->app().impl();
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "a call is a text");
    return TRUE;
  }
  gchar* raw = jsc_value_to_string(value);
  std::string text = raw ? raw : "";
  g_free(raw);
  const auto id_end = text.find('\n');
  if (id_end == std::string::npos) {
    webkit_script_message_reply_return_error_message(reply, "a call starts with its id");
    return TRUE;
  }
  // These views point into `text` and are good until this function returns; what the Responder
  // keeps is copied.
  const std::string_view page_id = std::string_view(text).substr(0, id_end);
  const std::string_view call = std::string_view(text).substr(id_end + 1);
  const auto cut = call.find('\n');
  // "7\nsave\n{}" gives the id "7", the command "save" and the arguments "{}". Without the second
  // newline `cut` is npos, so the command is the whole rest and the arguments stay empty.
  const std::string command(call.substr(0, cut));
  const std::string_view args_text =
      cut == std::string_view::npos ? std::string_view() : call.substr(cut + 1);

  // Every call is followed in the debug lines from its start to its answer.
  std::string name = debug_log::call_name(debug_log::next_call(), command, page_id);
  debug_log::CallScope serving(name);
  debug_log::note("started");

  // The answer may come from any thread; it is returned, and the last
  // references dropped, back on the UI thread.
  Responder responder(command, [js =
                                    glib_ref::GRef<JSCContext>::share(jsc_value_get_context(value)),
                                reply = glib_ref::GRef<WebKitScriptMessageReply>::share(reply),
                                answered = AnswerNote(name)](Reply r) mutable {
    answered.write(r.status);
    // The moves empty this callback, so it can deliver one answer; the posted function then owns
    // both references and drops them on the UI thread.
    post_to_ui([js = std::move(js), reply = std::move(reply), r = std::move(r)] {
      auto answer =
          glib_ref::GRef<JSCValue>::adopt(jsc_value_new_string(js.get(), bridge_answer(r).c_str()));
      webkit_script_message_reply_return_value(reply.get(), answer.get());
    });
  });

  // The bridge script already refused other documents; the view's address
  // is checked again in case the message raced a navigation.
  const bool own = own_page(w->web_view());
  if (command.empty() || !own) {
    responder.send(error_reply(403, "Command " + command + " not allowed by ACL"));
    return TRUE;
  }
  auto parsed = parse_call_args(args_text);
  if (!parsed.ok()) {
    responder.reject("invalid arguments for command " + command + ": " + parsed.error());
    return TRUE;
  }
  // The origin can be a constant because own_page has already passed. The body repeats the
  // argument text as raw bytes beside the parsed form.
  Invoke inv{.command = command,
             .args = std::move(parsed).value(),
             .body = std::vector<std::uint8_t>(args_text.begin(), args_text.end()),
             .headers = {},
             .window = w->label(),
             .origin = std::string(kPageOrigin),
             .own_origin = true,
             .reply = responder};
  // `inv` ends with this function, so code that answers later must take the Responder out of it,
  // not keep a reference to it.
  route_call(impl, w, inv);
  return TRUE;
}

}  // namespace

std::string bridge_answer(const Reply& r) {
  std::string out = "{\"status\":" + std::to_string(r.status);
  const std::string_view body(reinterpret_cast<const char*>(r.body.data()), r.body.size());
  if (r.mime == "application/octet-stream") {
    out += ",\"bytes\":\"" + core::encoding::base64_encode(body) + "\"}";
  } else {
    out += ",\"json\":";
    // The body goes in unquoted and unescaped, so it must already be JSON: status 200 with the
    // body 5 gives {"status":200,"json":5}. An empty body becomes null, which keeps the whole text
    // parseable.
    out += body.empty() ? std::string_view("null") : body;
    out += "}";
  }
  return out;
}

void install_bridge(WebKitUserContentManager* ucm, Window& w) {
  auto bridge = glib_ref::GRef<WebKitUserScript>::adopt(webkit_user_script_new_for_world(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(ucm, bridge.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeHandler,
                                                                         kBridgeWorld);
  // The signal's detail is the handler's name, so it must match the name registered above. The
  // window is passed as a bare pointer and must outlive the connection.
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  g_signal_connect(ucm, signal.c_str(), G_CALLBACK(on_bridge_message), &w);
}

}  // namespace shell
