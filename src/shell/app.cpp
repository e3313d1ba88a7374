// The application: the GApplication and its start-up, the builder start-up
// fills, and events to pages. The schemes, the bridge, windows, drops and
// automation each live in a module of their own beside this one.
#include "shell/app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "core/json_text.hpp"
#include "glib_ref/glib_ref.hpp"
#include "shell/app_impl.hpp"
#include "shell/automation.hpp"
#include "shell/render_policy.hpp"
#include "shell/schemes.hpp"
#include "shell/ui_thread.hpp"

namespace shell {

// The function the page's bridge installs; the event's name and its JSON text
// arrive as named arguments, so nothing is pasted into script source.
static constexpr const char* kDeliverEvent =
    "const q = window.__QUILLON__;"
    "if (q && typeof q.event === 'function') q.event(name, JSON.parse(payload));";

Window* App::Impl::by_view(WebKitWebView* view) {
  for (auto& [label, w] : windows)
    if (w->web_view() == view) return w.get();
  return nullptr;
}

// The flag is set before the hook is called, so a hook that leads back here does not run setup
// twice.
void App::Impl::run_setup() {
  if (setup_done) return;
  setup_done = true;
  if (setup) setup(*app);
}

void App::Impl::window_event_of(Window& w, WindowEvent::Kind kind,
                                std::vector<std::filesystem::path> paths, int x, int y) {
  if (window_event) window_event(w, WindowEvent{kind, std::move(paths), x, y});
}

namespace {

// Runs inside g_application_register, before any window exists. A failure can't be returned from a
// signal handler, so it is left in start_error for Builder::run to read. Plug-in setup comes last
// because it may rely on the web context and the schemes.
void on_startup(GApplication* gapp, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (!gtk_init_check(nullptr, nullptr)) {
    impl->start_error = "cannot open the display";
    g_application_quit(gapp);
    return;
  }
  choose_painting();
  impl->context = webkit_web_context_get_default();
  register_schemes(*impl);
  if (impl->app->mode() != InstanceMode::unique) enable_automation(*impl);
  for (auto& p : impl->plugins)
    if (p.setup) p.setup(*impl->app);
}

// Handles this process's own command line and those forwarded by later launches. The value
// returned becomes the exit status of the launch that sent the arguments.
int on_command_line(GApplication* gapp, GApplicationCommandLine* cl, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (g_application_command_line_get_is_remote(cl)) {
    gchar** argv = g_application_command_line_get_arguments(cl, nullptr);
    std::vector<std::string> args;
    for (gchar** a = argv; a && *a; ++a) args.emplace_back(*a);
    // The strings were copied into args above, so the array can go before the handler runs.
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(cl);
    if (impl->second_instance) impl->second_instance(*impl->app, std::move(args), cwd ? cwd : "");
    return 0;
  }
  // Windows and setup belong to the first local command line; a repeat, or a failed start, creates
  // nothing.
  if (impl->started || !impl->start_error.empty()) return 0;
  impl->started = true;
  if (impl->app->mode() == InstanceMode::unique) {
    // One window failing does not stop the rest. Setup follows the loop so that its hook can look
    // the configured windows up by label.
    for (const auto& wc : impl->app->config().windows) (void)impl->app->create_window(wc);
    impl->run_setup();
  } else {
    // Windows come from the automation session; stay alive until then.
    impl->automation_hold = true;
    // With no window and no hold, the main loop would end soon after this handler returns.
    g_application_hold(gapp);
  }
  return 0;
}

}  // namespace

// --- Builder ---------------------------------------------------------------

Builder& Builder::single_instance(SecondInstanceHandler handler) {
  // A second call replaces the handler, as with the other single hooks; plugin() appends instead.
  second_instance_ = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::plugin(Plugin plugin) {
  // Registration order is kept, and on_startup runs the setup steps in that order.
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

Builder& Builder::raw_body_caps(RawBodyCaps caps) {
  raw_body_caps_ = std::move(caps);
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

// Past the id check the hooks and states are moved out of the builder, so a builder can be run
// only once.
core::Status Builder::run(Config config, InstanceMode mode, std::vector<std::string> args) {
  if (!g_application_id_is_valid(config.app_id.c_str()))
    return core::Err("invalid application id " + config.app_id);
  // The application lives as long as the process: callbacks hold it raw.
  App* app = new App(std::move(*this), std::move(config), mode);
  App::Impl& impl = app->impl();

  // Arguments arrive through the command-line signal. In automation mode NON_UNIQUE keeps the
  // process from handing them to an instance that is already running.
  auto flags = static_cast<GApplicationFlags>(
      G_APPLICATION_HANDLES_COMMAND_LINE |
      (mode == InstanceMode::automation ? G_APPLICATION_NON_UNIQUE : 0));
  impl.gapp = g_application_new(app->config().app_id.c_str(), flags);
  // Both handlers must be connected before registration, which emits startup on a primary
  // instance.
  g_signal_connect(impl.gapp, "startup", G_CALLBACK(on_startup), &impl);
  g_signal_connect(impl.gapp, "command-line", G_CALLBACK(on_command_line), &impl);

  GError* error = nullptr;
  if (!g_application_register(impl.gapp, nullptr, &error)) {
    std::string why = error ? error->message : "unknown error";
    g_clear_error(&error);
    return core::Err("cannot register " + app->config().app_id + ": " + why);
  }
  // on_startup has already run if this is the primary instance, so a display failure is reported
  // here without entering the loop.
  if (!impl.start_error.empty()) return core::Err(impl.start_error);

  // The pointers lead into the strings of args, which must stay unchanged while the loop runs. Two
  // arguments give an argc of 2 and three entries, the last being the null terminator.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int status = g_application_run(impl.gapp, static_cast<int>(args.size()), argv.data());
  if (!impl.start_error.empty()) return core::Err(impl.start_error);
  // Worker threads are still running tasks here, and nothing joins them:
  // destroying the program's statics under them (as `exit` would) let a task
  // read a freed string or map and die on the way out. Nothing left needs a
  // destructor; what must reach disk was written before the loop ended.
  std::fflush(nullptr);
  // _Exit skips stdio flushing as well as destructors, hence the explicit fflush before it.
  std::_Exit(status);
}

// --- App -------------------------------------------------------------------

App::App(Builder&& b, Config c, InstanceMode m)
    : config_(std::move(c)),
      mode_(m),
      states_(std::move(b.states_)),
      impl_(std::make_unique<Impl>()) {
  // GObject callbacks receive just the Impl, and this pointer is their way back to the App.
  impl_->app = this;
  impl_->second_instance = std::move(b.second_instance_);
  impl_->setup = std::move(b.setup_);
  impl_->plugins = std::move(b.plugins_);
  impl_->window_event = std::move(b.window_event_);
  impl_->invoke = std::move(b.invoke_);
  impl_->gate = std::move(b.gate_);
  impl_->raw_body_caps = std::move(b.raw_body_caps_);
  impl_->permission = std::move(b.permission_);
}

Window* App::window(const std::string& label) {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second.get();
}

// The pointers are borrowed from the windows map, so don't keep them past the removal of a window.
std::vector<Window*> App::windows() {
  std::vector<Window*> out;
  for (auto& [label, w] : impl_->windows) out.push_back(w.get());
  return out;
}

void App::post(std::function<void()> fn) {
  post_to_ui(std::move(fn));
}

void App::emit(const std::string& event, const nlohmann::json& payload) {
  // Event and payload are copied because the caller may be gone when this runs. The window list is
  // read inside the closure, which keeps the map on the UI thread.
  post_to_ui([this, event, payload] { deliver(windows(), event, payload); });
}

void App::emit_to(const std::string& label, const std::string& event,
                  const nlohmann::json& payload) {
  post_to_ui([this, label, event, payload] {
    // The label is looked up at delivery time, so an event for a window that has closed meanwhile
    // is dropped.
    if (Window* w = window(label)) deliver({w}, event, payload);
  });
}

void App::emit_text(const std::string& event, std::string json_text) {
  // The text is passed on unchecked; the page's JSON.parse is what first reads it.
  post_to_ui([this, event, text = std::move(json_text)] { deliver_text(windows(), event, text); });
}

void App::emit_text_to(const std::string& label, const std::string& event, std::string json_text) {
  post_to_ui([this, label, event, text = std::move(json_text)] {
    if (Window* w = window(label)) deliver_text({w}, event, text);
  });
}

void App::deliver(const std::vector<Window*>& targets, const std::string& event,
                  const nlohmann::json& payload) {
  // The payload is serialised once, however many windows receive it.
  deliver_text(targets, event, core::json::dump(payload));
}

void App::deliver_text(const std::vector<Window*>& targets, const std::string& event,
                       const std::string& text) {
  for (Window* w : targets) {
    // A view that does not listen for this event is skipped before any script runs in it.
    if (!impl_->events.listens(w->view_id(), event)) continue;
    GVariantBuilder b;
    // The dictionary keys become the script's argument names, so "name" and "payload" must match
    // those used in kDeliverEvent.
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&b, "{sv}", "name", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(text.c_str()));
    // The builder yields a floating reference; sinking it gives a real one, which the GRef then
    // drops at the end of each pass.
    auto args = glib_ref::GRef<GVariant>::adopt(g_variant_ref_sink(g_variant_builder_end(&b)));
    // A length of -1 means the script is null-terminated. With no callback given, the outcome is
    // not reported back.
    webkit_web_view_call_async_javascript_function(w->web_view(), kDeliverEvent, -1, args.get(),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

core::Result<Window*> App::create_window(const WindowConfig& wc) {
  // Labels key the windows map, so a duplicate is refused before anything is built.
  if (window(wc.label)) return core::Err("a window labelled " + wc.label + " already exists");
  return create_window_impl(wc, mode_ != InstanceMode::unique);
}

}  // namespace shell
