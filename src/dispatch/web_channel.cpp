#include "dispatch/web_channel.hpp"

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>

#include "core/encoding.hpp"
#include "core/json_text.hpp"
#include "glib_ref/glib_ref.hpp"
#include "shell/app.hpp"
#include "shell/ui_thread.hpp"

namespace dispatch {
namespace {

constexpr const char* kDeliver =
    "const q = window.__QUILLON__;"
    "if (q && typeof q.channel === 'function') q.channel(id, JSON.parse(message));";
// Raw bytes cross as Base64 text in the call's arguments (no script text is
// pasted together) and become a Uint8Array before the page sees them.
constexpr const char* kDeliverBytes =
    "const q = window.__QUILLON__;"
    "if (q && typeof q.channel === 'function') q.channel(id, Uint8Array.fromBase64"
    " ? Uint8Array.fromBase64(message)"
    " : Uint8Array.from(atob(message), (c) => c.charCodeAt(0)));";

bool shows_own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri) return false;
  const std::string u(uri);
  const std::string origin(shell::kPageOrigin);
  return u == origin || u.starts_with(origin + "/") || u.starts_with(origin + "?") ||
         u.starts_with(origin + "#");
}

// False when the web view the channel was bound to no longer shows the page.
bool deliver(shell::App& app, const std::string& label, shell::ViewId view, std::uint32_t id,
             const std::string& text, const char* script) {
  shell::Window* w = app.window(label);
  if (!w || w->view_id() != view || !w->web_view() || !shows_own_page(w->web_view())) return false;
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "id", g_variant_new_uint32(id));
  g_variant_builder_add(&b, "{sv}", "message", g_variant_new_string(text.c_str()));
  auto args = glib_ref::GRef<GVariant>::adopt(g_variant_ref_sink(g_variant_builder_end(&b)));
  webkit_web_view_call_async_javascript_function(w->web_view(), script, -1, args.get(), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
  return true;
}

}  // namespace

PacedChannel paced_channel(std::uint32_t id, std::function<bool(const PageMessage&)> deliver,
                           PagePacer::Schedule schedule, std::function<bool()> on_hand_over_thread,
                           runtime::PaceBounds bounds) {
  auto gone = std::make_shared<std::atomic<bool>>(false);
  auto hand = [deliver = std::move(deliver), gone](const PageMessage& m) {
    if (!deliver(m)) gone->store(true);
  };
  PagePacer::Rules rules;
  rules.size = [](const PageMessage& m) { return m.text.size(); };
  PagePacer queue(std::move(rules), hand, std::move(schedule), bounds);
  auto put = [queue, hand, on_hand_over_thread = std::move(on_hand_over_thread)](PageMessage m) {
    if (on_hand_over_thread && on_hand_over_thread()) {
      queue.flush();
      hand(m);
    } else {
      queue.push(std::move(m));
    }
  };
  auto json = [put](const nlohmann::json& message) { put(PageMessage{core::json::dump(message)}); };
  auto bytes = [put, gone](std::string_view message) {
    if (gone->load()) return false;
    put(PageMessage{core::encoding::base64_encode(message), true});
    return true;
  };
  return {Channel(id, std::move(json), std::move(bytes)), std::move(queue)};
}

ChannelOpener web_channel_opener(shell::App& app, const std::string& label) {
  shell::Window* w = app.window(label);
  if (!w) return {};
  const shell::ViewId view = w->view_id();
  shell::App* a = &app;
  return [a, label, view](std::uint32_t id) {
    // Both kinds of message take the same queue to the UI thread, so they
    // arrive in the order they were sent.
    auto deliver_here = [a, label, view, id](const PageMessage& m) {
      return deliver(*a, label, view, id, m.text, m.bytes ? kDeliverBytes : kDeliver);
    };
    auto on_ui = [] { return g_main_context_is_owner(g_main_context_default()) != FALSE; };
    // A command's answer and the events it emits travel by plain posts to
    // the UI thread; the page reads every message of a channel as sent before
    // the command's answer. So a hand-over is posted at once, never held for
    // a frame: messages still travel in batches and the queue still bounds
    // what waits, but nothing sent before the answer can arrive after it.
    runtime::PaceBounds bounds;
    bounds.interval = std::chrono::milliseconds(0);
    return paced_channel(id, std::move(deliver_here), shell::post_to_ui_after, std::move(on_ui),
                         bounds)
        .channel;
  };
}

}  // namespace dispatch
