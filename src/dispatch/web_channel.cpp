#include "dispatch/web_channel.hpp"

#include <webkit2/webkit2.h>

#include "core/json_text.hpp"
#include "shell/app.hpp"
#include "shell/gref.hpp"

namespace dispatch {
namespace {

constexpr const char* kDeliver =
    "const q = window.__QUILLON__;"
    "if (q && typeof q.channel === 'function') q.channel(id, JSON.parse(message));";

bool shows_own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri) return false;
  const std::string u(uri);
  const std::string origin(shell::kPageOrigin);
  return u == origin || u.starts_with(origin + "/") || u.starts_with(origin + "?") ||
         u.starts_with(origin + "#");
}

void deliver(shell::App& app, const std::string& label, shell::ViewId view, std::uint32_t id,
             const std::string& text) {
  shell::Window* w = app.window(label);
  if (!w || w->view_id() != view || !w->web_view() || !shows_own_page(w->web_view())) return;
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "id", g_variant_new_uint32(id));
  g_variant_builder_add(&b, "{sv}", "message", g_variant_new_string(text.c_str()));
  auto args = shell::GRef<GVariant>::adopt(g_variant_ref_sink(g_variant_builder_end(&b)));
  webkit_web_view_call_async_javascript_function(w->web_view(), kDeliver, -1, args.get(), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

ChannelOpener web_channel_opener(shell::App& app, const std::string& label) {
  shell::Window* w = app.window(label);
  if (!w) return {};
  const shell::ViewId view = w->view_id();
  shell::App* a = &app;
  return [a, label, view](std::uint32_t id) {
    return Channel(id, [a, label, view, id](const nlohmann::json& message) {
      std::string text = core::json::dump(message);
      a->post([a, label, view, id, text = std::move(text)] { deliver(*a, label, view, id, text); });
    });
  };
}

}  // namespace dispatch
