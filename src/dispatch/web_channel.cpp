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

// The messages of one hand-over cross in one call: their texts under their
// positions in `messages` (no script text is pasted together), and `kinds`
// holding "b" for raw bytes, sent as Base64 and turned into a Uint8Array
// before the page sees them, or "j" for JSON text. Each reaches the page's
// hook on its own, so a listener that throws loses only its own message.
constexpr const char* kDeliver =
    "const bytes = (t) => Uint8Array.fromBase64 ? Uint8Array.fromBase64(t)"
    " : Uint8Array.from(atob(t), (c) => c.charCodeAt(0));"
    "for (let i = 0; i < kinds.length; i++) {"
    "  const q = window.__QUILLON__;"
    "  if (!q || typeof q.channel !== 'function') continue;"
    "  const m = messages[i];"
    "  try { q.channel(id, kinds[i] === 'b' ? bytes(m) : JSON.parse(m)); }"
    "  catch (e) { console.error(e); }"
    "}";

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
             const std::vector<PageMessage>& batch) {
  shell::Window* w = app.window(label);
  if (!w || w->view_id() != view || !w->web_view() || !shows_own_page(w->web_view())) return false;
  if (batch.empty()) return true;
  std::string kinds;
  kinds.reserve(batch.size());
  GVariantBuilder messages;
  g_variant_builder_init(&messages, G_VARIANT_TYPE("a{sv}"));
  for (std::size_t i = 0; i < batch.size(); ++i) {
    kinds += batch[i].bytes ? 'b' : 'j';
    g_variant_builder_add(&messages, "{sv}", std::to_string(i).c_str(),
                          g_variant_new_string(batch[i].text.c_str()));
  }
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "id", g_variant_new_uint32(id));
  g_variant_builder_add(&b, "{sv}", "kinds", g_variant_new_string(kinds.c_str()));
  g_variant_builder_add(&b, "{sv}", "messages", g_variant_builder_end(&messages));
  auto args = glib_ref::GRef<GVariant>::adopt(g_variant_ref_sink(g_variant_builder_end(&b)));
  webkit_web_view_call_async_javascript_function(w->web_view(), kDeliver, -1, args.get(), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
  return true;
}

}  // namespace

PacedChannel paced_channel(std::uint32_t id, PageDeliver deliver, PagePacer::Schedule schedule,
                           std::function<bool()> on_hand_over_thread, runtime::PaceBounds bounds) {
  auto gone = std::make_shared<std::atomic<bool>>(false);
  auto hand = [deliver = std::move(deliver), gone](std::vector<PageMessage> batch) {
    if (!deliver(batch)) gone->store(true);
  };
  PagePacer::Rules rules;
  rules.size = [](const PageMessage& m) { return m.text.size(); };
  auto queue = PagePacer::together(std::move(rules), hand, std::move(schedule), bounds);
  auto put = [queue, hand, on_hand_over_thread = std::move(on_hand_over_thread)](PageMessage m) {
    if (on_hand_over_thread && on_hand_over_thread()) {
      queue.flush();
      std::vector<PageMessage> one;
      one.push_back(std::move(m));
      hand(std::move(one));
    } else {
      queue.push(std::move(m));
    }
  };
  auto json = [put](const nlohmann::json& message) { put(PageMessage{core::json::dump(message)}); };
  auto bytes = [put, gone](std::string_view message) {
    if (gone->load()) return false;
    put(PageMessage{core::encoding::base64_encode_bulk(message), true});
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
    auto deliver_here = [a, label, view, id](const std::vector<PageMessage>& batch) {
      return deliver(*a, label, view, id, batch);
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
