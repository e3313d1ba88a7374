#include "shell/app.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/encoding.hpp"
#include "shell/background.hpp"
#include "shell/render_policy.hpp"
#include "shell/ui_thread.hpp"

namespace shell {

// The function the page's bridge installs; the event's name and its JSON text
// arrive as named arguments, so nothing is pasted into script source.
static constexpr const char* kDeliverEvent =
    "const q = window.__QUILLON__;"
    "if (q && typeof q.event === 'function') q.event(name, JSON.parse(payload));";

struct App::Impl {
  App* app = nullptr;
  GApplication* gapp = nullptr;
  WebKitWebContext* context = nullptr;
  SecondInstanceHandler second_instance;
  SetupHook setup;
  std::vector<Plugin> plugins;
  WindowEventHandler window_event;
  InvokeHandler invoke;
  CommandGate gate;
  PermissionHandler permission;

  std::map<std::string, std::unique_ptr<Window>> windows;
  EventRegistry events;
  ViewId next_view = 1;
  bool started = false;
  bool setup_done = false;
  bool automation_hold = false;
  int automation_windows = 0;
  std::string start_error;

  Window* by_view(WebKitWebView* view) {
    for (auto& [label, w] : windows)
      if (w->view_ == view) return w.get();
    return nullptr;
  }

  void run_setup() {
    if (setup_done) return;
    setup_done = true;
    if (setup) setup(*app);
  }
};

namespace {

std::string dump(const nlohmann::json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

void finish_request(WebKitURISchemeRequest* req, int status, const std::string& mime,
                    const std::vector<std::uint8_t>& body, const Headers& headers) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), nullptr);
  if (!mime.empty()) webkit_uri_scheme_response_set_content_type(resp, mime.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool has_type = false;
  for (const auto& [k, v] : headers) {
    soup_message_headers_append(h, k.c_str(), v.c_str());
    has_type = has_type || lower(k) == "content-type";
  }
  // The header map replaces WebKit's own, so the type goes in as a header too
  // (the page reads it to tell JSON from raw bytes).
  if (!has_type && !mime.empty()) soup_message_headers_append(h, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

Headers request_headers(WebKitURISchemeRequest* req) {
  Headers out;
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
  if (!h) return out;
  soup_message_headers_foreach(
      h,
      [](const char* name, const char* value, gpointer data) {
        static_cast<Headers*>(data)->emplace_back(lower(name), value);
      },
      &out);
  return out;
}

std::vector<std::uint8_t> request_body(WebKitURISchemeRequest* req) {
  std::vector<std::uint8_t> out;
  GInputStream* s = webkit_uri_scheme_request_get_http_body(req);
  if (!s) return out;
  std::uint8_t buf[16384];
  for (;;) {
    gssize n = g_input_stream_read(s, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  g_object_unref(s);
  return out;
}

std::string resolve_url(const std::string& url) {
  if (url.find("://") != std::string::npos || url.starts_with("about:")) return url;
  std::string path = url;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return std::string(kPageOrigin) + "/" + path;
}

// --- app: scheme ---------------------------------------------------------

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

// --- ipc: scheme ---------------------------------------------------------

Headers cors_headers(const std::string& origin, bool own) {
  Headers h;
  if (own) {
    h.emplace_back("Access-Control-Allow-Origin", origin);
    h.emplace_back("Vary", "Origin");
  }
  return h;
}

void handle_event_command(App::Impl& impl, Window* w, Invoke& inv) {
  const std::string sub = inv.command.substr(std::string("plugin:event|").size());
  const auto& a = inv.args;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = a.find(key);
    if (it == a.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto event = text("event");
  auto bad_event = [&] {
    inv.reply.reject("invalid args `event` for command `" + sub +
                     "`: event names contain only letters, digits, "
                     "`-`, `/`, `:` and `_`");
  };
  if (sub == "listen" || sub == "unlisten") {
    if (!event || !valid_event_name(*event)) return bad_event();
    auto h = a.find("handler");
    if (h == a.end()) h = a.find("eventId");
    if (h == a.end() || !h->is_number_integer()) {
      inv.reply.reject("invalid args `handler` for command `" + sub + "`: expected an integer");
      return;
    }
    std::int64_t id = h->get<std::int64_t>();
    if (!w) {
      inv.reply.reject("command " + inv.command + " needs a calling window");
      return;
    }
    if (sub == "listen") {
      impl.events.listen(w->view_id(), *event, id);
      inv.reply.resolve(id);
    } else {
      impl.events.unlisten(w->view_id(), *event, id);
      inv.reply.resolve(nullptr);
    }
    return;
  }
  if (sub == "emit" || sub == "emit_to") {
    if (!event || !valid_event_name(*event)) return bad_event();
    nlohmann::json payload = a.contains("payload") ? a["payload"] : nlohmann::json();
    if (sub == "emit") {
      impl.app->emit(*event, payload);
    } else {
      auto target = text("target");
      if (!target) {
        inv.reply.reject("invalid args `target` for command `emit_to`: expected a window label");
        return;
      }
      impl.app->emit_to(*target, *event, payload);
    }
    inv.reply.resolve(nullptr);
    return;
  }
  inv.reply.send(error_reply(404, "Command " + sub + " not found"));
}

// Past the origin check, both roads into native code meet here.
void route_call(App::Impl& impl, Window* w, Invoke& inv) {
  if (impl.gate) {
    if (auto verdict = impl.gate(inv); !verdict) {
      inv.reply.send(error_reply(403, verdict.error()));
      return;
    }
  }
  if (inv.command.starts_with("plugin:event|")) {
    handle_event_command(impl, w, inv);
    return;
  }
  if (!impl.invoke || !impl.invoke(*impl.app, inv))
    inv.reply.send(error_reply(404, "Command " + inv.command + " not found"));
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

  g_object_ref(req);
  Headers answer_headers = cors_headers(origin, own);
  Responder reply(command.value_or(uri), [req, answer_headers](Reply r) {
    post_to_ui([req, answer_headers, r = std::move(r)] {
      finish_request(req, r.status, r.mime, r.body, answer_headers);
      g_object_unref(req);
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

  Invoke inv{.command = *command,
             .args = nlohmann::json::object(),
             .body = request_body(req),
             .headers = std::move(headers),
             .window = w ? w->label() : std::string(),
             .origin = origin,
             .own_origin = own,
             .reply = reply};
  const std::string type = lower(inv.header("content-type").value_or(""));
  if (!type.starts_with("application/octet-stream")) {
    auto parsed = parse_call_args(
        std::string_view(reinterpret_cast<const char*>(inv.body.data()), inv.body.size()));
    if (!parsed.ok()) {
      reply.reject("invalid arguments for command " + *command + ": " + parsed.error());
      return;
    }
    inv.args = std::move(*parsed);
  }
  route_call(*impl, w, inv);
}

// --- the script-message road ----------------------------------------------
//
// The page's commands travel as script messages with a reply, the cheapest
// road WebKit has. The message handler lives in an isolated script world of
// its own, where only the bridge script below runs: no page script and no frame
// of another origin can reach it, and the bridge installs itself only in a
// top-frame document of the program's own origin. The page's main world talks
// to it through DOM events on its own document, which a frame of another
// origin cannot reach.

// "<id>\n<command>\n<arguments>" goes out; "<id>\n<answer>" comes back.
static constexpr const char* kBridgeWorld = "quillon-bridge";
static constexpr const char* kBridgeHandler = "quillon";
static constexpr const char* kBridgeScript = R"JS((() => {
  if (location.origin !== "app://localhost") return;
  const handler = window.webkit.messageHandlers.quillon;
  const answer = (id, text) =>
    document.dispatchEvent(new CustomEvent("quillon:answer", { detail: id + "\n" + text }));
  document.addEventListener("quillon:call", (event) => {
    const call = event.detail;
    if (typeof call !== "string") return;
    const cut = call.indexOf("\n");
    if (cut < 0) return;
    event.preventDefault();
    const id = call.slice(0, cut);
    handler.postMessage(call.slice(cut + 1)).then(
      (text) => answer(id, text),
      (error) => answer(id, JSON.stringify({ status: 500, json: String(error) })));
  });
})();)JS";

bool own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri) return false;
  std::string_view u(uri);
  const std::string_view origin = kPageOrigin;
  return u.starts_with(origin) && (u.size() == origin.size() || u[origin.size()] == '/' ||
                                   u[origin.size()] == '?' || u[origin.size()] == '#');
}

// The answer as the bridge reads it: the status with the JSON value, or with
// the raw bytes in Base64.
std::string bridge_answer(const Reply& r) {
  std::string out = "{\"status\":" + std::to_string(r.status);
  const std::string_view body(reinterpret_cast<const char*>(r.body.data()), r.body.size());
  if (r.mime == "application/octet-stream") {
    out += ",\"bytes\":\"" + core::encoding::base64_encode(body) + "\"}";
  } else {
    out += ",\"json\":";
    out += body.empty() ? std::string_view("null") : body;
    out += "}";
  }
  return out;
}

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
  const auto cut = text.find('\n');
  const std::string command = text.substr(0, cut);
  const std::string_view args_text =
      cut == std::string::npos ? std::string_view() : std::string_view(text).substr(cut + 1);

  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  Responder responder(command, [js, reply](Reply r) {
    post_to_ui([js, reply, r = std::move(r)] {
      JSCValue* answer = jsc_value_new_string(js, bridge_answer(r).c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  });

  // The bridge script already refused other documents; the view's address
  // is checked again in case the message raced a navigation.
  const bool own = own_page(w->web_view());
  if (command.empty() || !own) {
    responder.send(error_reply(403, "Command " + command + " not allowed by ACL"));
    return TRUE;
  }
  Invoke inv{.command = command,
             .args = nlohmann::json::object(),
             .body = std::vector<std::uint8_t>(args_text.begin(), args_text.end()),
             .headers = {},
             .window = w->label(),
             .origin = std::string(kPageOrigin),
             .own_origin = true,
             .reply = responder};
  auto parsed = parse_call_args(args_text);
  if (!parsed.ok()) {
    responder.reject("invalid arguments for command " + command + ": " + parsed.error());
    return TRUE;
  }
  inv.args = std::move(*parsed);
  route_call(impl, w, inv);
  return TRUE;
}

// --- automation ----------------------------------------------------------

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
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "quillon");
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(c.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), impl);
}

// --- application ---------------------------------------------------------

void on_startup(GApplication* gapp, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (!gtk_init_check(nullptr, nullptr)) {
    impl->start_error = "cannot open the display";
    g_application_quit(gapp);
    return;
  }
  choose_painting();
  impl->context = webkit_web_context_get_default();
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(impl->context);
  for (std::string_view scheme : {kPageScheme, kIpcScheme}) {
    std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(sm, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, s.c_str());
  }
  webkit_web_context_register_uri_scheme(impl->context, std::string(kPageScheme).c_str(),
                                         on_app_request, impl, nullptr);
  webkit_web_context_register_uri_scheme(impl->context, std::string(kIpcScheme).c_str(),
                                         on_ipc_request, impl, nullptr);
  if (impl->app->mode() != InstanceMode::unique) {
    webkit_web_context_set_automation_allowed(impl->context, TRUE);
    g_signal_connect(impl->context, "automation-started", G_CALLBACK(on_automation_started), impl);
  }
  for (auto& p : impl->plugins)
    if (p.setup) p.setup(*impl->app);
}

int on_command_line(GApplication* gapp, GApplicationCommandLine* cl, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (g_application_command_line_get_is_remote(cl)) {
    gchar** argv = g_application_command_line_get_arguments(cl, nullptr);
    std::vector<std::string> args;
    for (gchar** a = argv; a && *a; ++a) args.emplace_back(*a);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(cl);
    if (impl->second_instance) impl->second_instance(*impl->app, std::move(args), cwd ? cwd : "");
    return 0;
  }
  if (impl->started || !impl->start_error.empty()) return 0;
  impl->started = true;
  if (impl->app->mode() == InstanceMode::unique) {
    for (const auto& wc : impl->app->config().windows) (void)impl->app->create_window(wc);
    impl->run_setup();
  } else {
    // Windows come from the automation session; stay alive until then.
    impl->automation_hold = true;
    g_application_hold(gapp);
  }
  return 0;
}

}  // namespace

// --- Window ----------------------------------------------------------------

void Window::show() {
  if (window_) gtk_widget_show_all(window_);
}
void Window::unminimize() {
  if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
}
void Window::focus() {
  if (window_) gtk_window_present(GTK_WINDOW(window_));
}
void Window::close() {
  App* app = app_;
  std::string label = label_;
  defer_to_ui([app, label] {
    if (Window* w = app->window(label)) gtk_window_close(GTK_WINDOW(w->window_));
  });
}

// --- Builder ---------------------------------------------------------------

Builder& Builder::single_instance(SecondInstanceHandler handler) {
  second_instance_ = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  window_event_ = std::move(handler);
  return *this;
}
Builder& Builder::command_gate(CommandGate gate) {
  gate_ = std::move(gate);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}
Builder& Builder::on_permission_request(PermissionHandler handler) {
  permission_ = std::move(handler);
  return *this;
}

core::Status Builder::run(Config config, InstanceMode mode, std::vector<std::string> args) {
  if (!g_application_id_is_valid(config.app_id.c_str()))
    return core::Err("invalid application id " + config.app_id);
  // The application lives as long as the process: callbacks hold it raw.
  App* app = new App(std::move(*this), std::move(config), mode);
  App::Impl& impl = app->impl();

  auto flags = static_cast<GApplicationFlags>(
      G_APPLICATION_HANDLES_COMMAND_LINE |
      (mode == InstanceMode::automation ? G_APPLICATION_NON_UNIQUE : 0));
  impl.gapp = g_application_new(app->config().app_id.c_str(), flags);
  g_signal_connect(impl.gapp, "startup", G_CALLBACK(on_startup), &impl);
  g_signal_connect(impl.gapp, "command-line", G_CALLBACK(on_command_line), &impl);

  GError* error = nullptr;
  if (!g_application_register(impl.gapp, nullptr, &error)) {
    std::string why = error ? error->message : "unknown error";
    g_clear_error(&error);
    return core::Err("cannot register " + app->config().app_id + ": " + why);
  }
  if (!impl.start_error.empty()) return core::Err(impl.start_error);

  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int status = g_application_run(impl.gapp, static_cast<int>(args.size()), argv.data());
  if (!impl.start_error.empty()) return core::Err(impl.start_error);
  std::fflush(nullptr);
  std::exit(status);
}

// --- App -------------------------------------------------------------------

App::App(Builder&& b, Config c, InstanceMode m)
    : config_(std::move(c)),
      mode_(m),
      states_(std::move(b.states_)),
      impl_(std::make_unique<Impl>()) {
  impl_->app = this;
  impl_->second_instance = std::move(b.second_instance_);
  impl_->setup = std::move(b.setup_);
  impl_->plugins = std::move(b.plugins_);
  impl_->window_event = std::move(b.window_event_);
  impl_->invoke = std::move(b.invoke_);
  impl_->gate = std::move(b.gate_);
  impl_->permission = std::move(b.permission_);
}

Window* App::window(const std::string& label) {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second.get();
}

std::vector<Window*> App::windows() {
  std::vector<Window*> out;
  for (auto& [label, w] : impl_->windows) out.push_back(w.get());
  return out;
}

void App::post(std::function<void()> fn) {
  post_to_ui(std::move(fn));
}

void App::emit(const std::string& event, const nlohmann::json& payload) {
  post_to_ui([this, event, payload] { deliver(windows(), event, payload); });
}

void App::emit_to(const std::string& label, const std::string& event,
                  const nlohmann::json& payload) {
  post_to_ui([this, label, event, payload] {
    if (Window* w = window(label)) deliver({w}, event, payload);
  });
}

void App::emit_text(const std::string& event, std::string json_text) {
  post_to_ui([this, event, text = std::move(json_text)] { deliver_text(windows(), event, text); });
}

void App::deliver(const std::vector<Window*>& targets, const std::string& event,
                  const nlohmann::json& payload) {
  deliver_text(targets, event, dump(payload));
}

void App::deliver_text(const std::vector<Window*>& targets, const std::string& event,
                       const std::string& text) {
  for (Window* w : targets) {
    if (!impl_->events.listens(w->view_id(), event)) continue;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&b, "{sv}", "name", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(text.c_str()));
    GVariant* args = g_variant_ref_sink(g_variant_builder_end(&b));
    webkit_web_view_call_async_javascript_function(w->view_, kDeliverEvent, -1, args, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(args);
  }
}

core::Result<Window*> App::create_window(const WindowConfig& wc) {
  if (window(wc.label)) return core::Err("a window labelled " + wc.label + " already exists");
  return create_window_impl(wc, mode_ != InstanceMode::unique);
}

namespace {

void emit_window_event(Window* w, WindowEvent::Kind kind,
                       std::vector<std::filesystem::path> paths = {}, int x = 0, int y = 0) {
  auto& impl = w->app().impl();
  if (impl.window_event) impl.window_event(*w, WindowEvent{kind, std::move(paths), x, y});
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  emit_window_event(static_cast<Window*>(data), WindowEvent::Kind::close_requested);
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  App::Impl& impl = w->app().impl();
  auto it = impl.windows.find(w->label());
  if (it == impl.windows.end() || it->second.get() != w) return;
  std::unique_ptr<Window> owned = std::move(it->second);
  impl.windows.erase(it);
  impl.events.forget(w->view_id());
  emit_window_event(w, WindowEvent::Kind::destroyed);
  GApplication* gapp = impl.gapp;
  // Freed on the next turn of the loop, after GTK is done with the signal.
  auto* raw = owned.release();
  defer_to_ui([raw, gapp] {
    delete raw;
    g_application_release(gapp);
  });
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->widget()) gtk_widget_destroy(w->widget());
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // A new document starts with no listeners; the old one's are gone.
  if (event == WEBKIT_LOAD_STARTED) w->app().impl().events.forget(w->view_id());
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* w = static_cast<Window*>(data);
  auto& impl = w->app().impl();
  return impl.permission && impl.permission(*w, request) ? TRUE : FALSE;
}

}  // namespace

// GTK drag-and-drop of files: WebKit already makes the view a drop target;
// these handlers only watch. The file list usually arrives while the pointer
// moves (WebKit asks for it to decide the drop effect); a drop that comes
// before its data is completed when the data arrives.
struct DropWatch {
  static gboolean motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!w->drag_inside_) {
      w->drag_inside_ = true;
      w->drop_pending_ = false;
      w->drag_paths_.clear();
      emit_window_event(w, WindowEvent::Kind::drag_enter, {}, x, y);
    } else {
      emit_window_event(w, WindowEvent::Kind::drag_over, {}, x, y);
    }
    return FALSE;
  }
  static void leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->drag_inside_ = false;
    emit_window_event(w, WindowEvent::Kind::drag_leave);
  }
  static void received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* sel, guint, guint,
                       gpointer data) {
    auto* w = static_cast<Window*>(data);
    gchar** uris = gtk_selection_data_get_uris(sel);
    if (!uris) return;
    std::vector<std::filesystem::path> paths;
    for (gchar** u = uris; *u; ++u) {
      if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.emplace_back(file);
        g_free(file);
      }
    }
    g_strfreev(uris);
    w->drag_paths_ = std::move(paths);
    if (w->drop_pending_) {
      w->drop_pending_ = false;
      emit_window_event(w, WindowEvent::Kind::drop, std::move(w->drag_paths_), w->drop_x_,
                        w->drop_y_);
      w->drag_paths_.clear();
    }
  }
  static gboolean drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->drag_inside_ = false;
    w->drop_x_ = x;
    w->drop_y_ = y;
    if (!w->drag_paths_.empty()) {
      emit_window_event(w, WindowEvent::Kind::drop, std::move(w->drag_paths_), x, y);
      w->drag_paths_.clear();
    } else {
      w->drop_pending_ = true;
    }
    return FALSE;  // WebKit still delivers the drop to the page
  }
};

Window* App::create_window_impl(const WindowConfig& wc, bool automation) {
  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->app_ = this;
  w->label_ = wc.label;
  w->view_id_ = impl_->next_view++;

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const std::string script =
      "window.__QUILLON__ = Object.assign(window.__QUILLON__ || {}, {label: " +
      dump(nlohmann::json(wc.label)) + "});";
  WebKitUserScript* us =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, bridge);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeHandler,
                                                                         kBridgeWorld);
  g_signal_connect(ucm, "script-message-with-reply-received::quillon",
                   G_CALLBACK(on_bridge_message), w);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context, "user-content-manager", ucm,
                   "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
  w->view_ = WEBKIT_WEB_VIEW(view);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->window_ = win;
  gtk_window_set_title(GTK_WINDOW(win), wc.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), wc.width, wc.height);
  GdkGeometry geo{};
  int hints = 0;
  if (wc.min_width || wc.min_height) {
    geo.min_width = wc.min_width.value_or(0);
    geo.min_height = wc.min_height.value_or(0);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (wc.max_width || wc.max_height) {
    geo.max_width = wc.max_width.value_or(G_MAXINT);
    geo.max_height = wc.max_height.value_or(G_MAXINT);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints)
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geo,
                                  static_cast<GdkWindowHints>(hints));
  if (wc.center) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(win), wc.resizable);
  gtk_window_set_decorated(GTK_WINDOW(win), wc.decorations);
  const Icon& icon = config_.icon;
  if (icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() ==
          static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pix = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                               icon.height, icon.width * 4);
    gtk_window_set_icon(GTK_WINDOW(win), pix);
    g_object_unref(pix);
    g_bytes_unref(bytes);
  }
  gtk_container_add(GTK_CONTAINER(win), view);
  // Before the first frame: a dark theme must not open as a light window.
  background::prepare(*this, *w);

  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), w);
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), w);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), w);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), w);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), w);
  g_signal_connect(view, "drag-motion", G_CALLBACK(DropWatch::motion), w);
  g_signal_connect(view, "drag-leave", G_CALLBACK(DropWatch::leave), w);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(DropWatch::received), w);
  g_signal_connect(view, "drag-drop", G_CALLBACK(DropWatch::drop), w);

  impl_->windows.emplace(wc.label, std::move(owned));
  g_application_hold(impl_->gapp);
  webkit_web_view_load_uri(w->view_, resolve_url(wc.url).c_str());
  if (wc.visible) {
    gtk_widget_show_all(win);
    if (wc.focus) gtk_window_present(GTK_WINDOW(win));
  } else {
    gtk_widget_show(view);
  }
  return w;
}

}  // namespace shell
