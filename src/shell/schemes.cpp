#include "shell/schemes.hpp"

#include <webkit2/webkit2.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "glib_ref/glib_ref.hpp"
#include "shell/calls.hpp"
#include "shell/scheme_io.hpp"
#include "shell/ui_thread.hpp"

namespace shell {
namespace {

void on_app_request(WebKitURISchemeRequest* req, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(req);
  std::string origin(kPageOrigin);
  AssetResponse r;
  if (uri == origin || uri.starts_with(origin + "/") || uri.starts_with(origin + "?")) {
    std::string pq = uri.substr(origin.size());
    if (pq.empty() || pq.front() != '/') pq.insert(0, "/");
    if (impl->app->config().assets) r = impl->app->config().assets(pq);
  }
  finish_request(req, r.status, r.mime, r.body, r.headers);
}

// The call once its body is in: JSON arguments read from it unless it is raw
// bytes, then routed. The calling window is looked up again by its label,
// since it may have closed while the body arrived.
void route_with_body(App::Impl& impl, Invoke& inv) {
  const std::string type = lower(inv.header("content-type").value_or(""));
  if (!type.starts_with("application/octet-stream")) {
    auto parsed = parse_call_args(
        std::string_view(reinterpret_cast<const char*>(inv.body.data()), inv.body.size()));
    if (!parsed.ok()) {
      inv.reply.reject("invalid arguments for command " + inv.command + ": " + parsed.error());
      return;
    }
    inv.args = std::move(parsed).value();
  }
  Window* w = nullptr;
  if (!inv.window.empty())
    if (auto it = impl.windows.find(inv.window); it != impl.windows.end()) w = it->second.get();
  route_call(impl, w, inv);
}

void on_ipc_request(WebKitURISchemeRequest* req, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  Headers headers = request_headers(req);
  auto find = [&](const char* name) -> std::string {
    for (const auto& [k, v] : headers)
      if (k == name) return v;
    return {};
  };
  const std::string origin = find("origin");
  const bool own = origin == kPageOrigin;
  const char* m = webkit_uri_scheme_request_get_http_method(req);
  const std::string method = m ? m : "GET";

  if (method == "OPTIONS") {  // CORS preflight of a JSON POST
    Headers h = cors_headers(origin, own);
    if (own) {
      h.emplace_back("Access-Control-Allow-Methods", "POST");
      std::string asked = find("access-control-request-headers");
      h.emplace_back("Access-Control-Allow-Headers", asked.empty() ? "Content-Type" : asked);
      h.emplace_back("Access-Control-Max-Age", "600");
    }
    finish_request(req, own ? 204 : 403, "text/plain", {}, h);
    return;
  }

  std::string uri = webkit_uri_scheme_request_get_uri(req);
  auto command = command_from_url(uri);
  Window* w = impl->by_view(webkit_uri_scheme_request_get_web_view(req));

  // The answer may come from any thread; the request is finished, and its
  // last reference dropped, back on the UI thread.
  Responder reply(command.value_or(uri),
                  [request = glib_ref::GRef<WebKitURISchemeRequest>::share(req),
                   answer_headers = cors_headers(origin, own)](Reply r) mutable {
                    post_to_ui([request = std::move(request), answer_headers, r = std::move(r)] {
                      finish_request(request.get(), r.status, r.mime, r.body, answer_headers);
                    });
                  });

  if (!command) {
    reply.send(error_reply(400, "invalid IPC URL " + uri));
    return;
  }
  if (!own) {
    // Only the program's own page may reach native code; a page from any
    // other origin (or one whose origin WebKit did not state) is refused.
    reply.send(error_reply(403, "Command " + *command + " not allowed by ACL"));
    return;
  }
  // The body is judged by what the command may take before any of it is
  // read, and read without holding the UI thread: a body that is slow to
  // come, or far too large, costs every other call nothing.
  const std::optional<std::size_t> raw_cap =
      impl->raw_body_caps ? impl->raw_body_caps(*command) : std::nullopt;
  auto cap = body_cap(*command, headers, raw_cap);
  if (!cap) {
    reply.send(error_reply(cap.error().status, cap.error().text));
    return;
  }
  Invoke inv{.command = *command,
             .args = core::json::Node::object(),
             .body = {},
             .headers = std::move(headers),
             .window = w ? w->label() : std::string(),
             .origin = origin,
             .own_origin = own,
             .reply = reply};
  auto stream = request_body_stream(req);
  read_body_async(stream.get(), *command, *cap,
                  [impl, inv = std::move(inv)](
                      core::Result<std::vector<std::uint8_t>, BodyRefusal> body) mutable {
                    if (!body) {
                      inv.reply.send(error_reply(body.error().status, body.error().text));
                      return;
                    }
                    inv.body = std::move(body).value();
                    route_with_body(*impl, inv);
                  });
}

}  // namespace

Headers cors_headers(const std::string& origin, bool own) {
  Headers h;
  if (own) {
    h.emplace_back("Access-Control-Allow-Origin", origin);
    h.emplace_back("Vary", "Origin");
  }
  return h;
}

void register_schemes(App::Impl& impl) {
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(impl.context);
  for (std::string_view scheme : {kPageScheme, kIpcScheme}) {
    std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(sm, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, s.c_str());
  }
  webkit_web_context_register_uri_scheme(impl.context, std::string(kPageScheme).c_str(),
                                         on_app_request, &impl, nullptr);
  webkit_web_context_register_uri_scheme(impl.context, std::string(kIpcScheme).c_str(),
                                         on_ipc_request, &impl, nullptr);
}

}  // namespace shell
