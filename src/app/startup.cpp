#include "app/startup.hpp"

#include <gio/gio.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "agent_ghost/drag.hpp"
#include "agent_ghost/window.hpp"
#include "app/deep_link.hpp"
#include "app/leftovers.hpp"
#include "app_state/app_state.hpp"
#include "attachments/attachment_grants.hpp"
#include "coordinator/client_version.hpp"
#include "coordinator/sessions.hpp"
#include "desktop_files/drops.hpp"
#include "desktop_window/desktop_window.hpp"
#include "environment/environment.hpp"
#include "manifest/assets.hpp"
#include "media_permissions/media_permissions.hpp"
#include "paths/paths.hpp"
#include "peer_connection/peer.hpp"
#include "peer_connection/registry.hpp"
#include "permissions/authority.hpp"
#include "permissions/origin.hpp"
#include "plugins/recorder/recorder.hpp"
#include "program_commands/handler.hpp"
#include "runtime/runtime.hpp"
#include "signals/signals.hpp"
#include "vault/keyring_wait.hpp"
#include "vault/legacy_file.hpp"

namespace app {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr const char* kContextPanicLine =
    "quillon: the generated application context panicked during creation\n";

std::unique_ptr<manifest::ApplicationContext> g_context;

struct ContextJob {
  const ContextBuilder* build;
  std::optional<manifest::ApplicationContext> result;
  bool panicked = false;
};

void* context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), "gen-app-context");
  try {
    job->result.emplace((*job->build)());
  } catch (...) {
    job->panicked = true;
  }
  return nullptr;
}

// Builds the context on a thread with an 8 MiB stack and joins it at once.
manifest::ApplicationContext build_on_context_thread(const ContextBuilder& build) {
  ContextJob job{&build, std::nullopt, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    signals::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (job.panicked || !job.result) {
    std::fputs(kContextPanicLine, stderr);
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*job.result);
}

shell::Config shell_config(const manifest::ApplicationContext& ctx) {
  shell::Config c;
  c.app_id = ctx.config.identifier;
  c.product_name = ctx.config.product_name.value_or(ctx.package_info.name);
  c.version = ctx.package_info.version.to_string();
  for (const auto& w : ctx.config.app.windows) {
    if (!w.create) continue;
    shell::WindowConfig wc;
    wc.label = w.label;
    wc.url = w.url.value;
    wc.title = w.title.value_or(c.product_name);
    wc.width = static_cast<int>(w.width);
    wc.height = static_cast<int>(w.height);
    auto px = [](const std::optional<double>& v) -> std::optional<int> {
      return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
    };
    wc.min_width = px(w.min_width);
    wc.min_height = px(w.min_height);
    wc.max_width = px(w.max_width);
    wc.max_height = px(w.max_height);
    wc.center = w.center;
    wc.resizable = w.resizable;
    wc.visible = w.visible;
    wc.focus = w.focus;
    wc.decorations = w.decorations;
    c.windows.push_back(std::move(wc));
  }
  if (ctx.default_window_icon) {
    const auto& icon = *ctx.default_window_icon;
    c.icon.rgba.assign(icon.rgba.begin(), icon.rgba.end());
    c.icon.width = static_cast<int>(icon.width);
    c.icon.height = static_cast<int>(icon.height);
  }
  const manifest::AssetTable* table = ctx.assets.get();
  c.assets = [table](std::string_view path_and_query) {
    shell::AssetResponse r;
    if (!table) return r;
    manifest::ServedAsset a = manifest::serve_asset(*table, path_and_query);
    r.status = a.status;
    r.mime = std::move(a.mime);
    r.body = std::move(a.body);
    r.headers = std::move(a.headers);
    return r;
  };
  return c;
}

// The web-view media-permission plug-in decides camera and microphone
// requests; other requests keep WebKit's default.
// Every call is judged by window label and calling origin before it runs:
// built-in commands against the resolved table, the program's own commands
// only from its own pages.
shell::CommandGate command_gate(std::shared_ptr<const permissions::CommandAuthority> authority) {
  return [authority](const shell::Invoke& call) -> core::Status {
    static constexpr std::string_view kOwnOrigins[] = {"app://localhost"};
    auto origin = permissions::classify_origin(
        call.origin.empty() ? std::nullopt : std::optional<std::string_view>(call.origin),
        kOwnOrigins);
    return authority->check(call.command, call.window, origin);
  };
}

bool media_permission(shell::Window& window, WebKitPermissionRequest* request) {
  return media_permissions::handle(window.web_view(), request);
}

// The page shows a notice while the keyring keeps a call waiting.
constexpr const char* kKeyringWaitingEvent = "keyring://waiting";

// When GStreamer is started ahead of the first peer connection: well after
// the window and its page have started.
constexpr std::chrono::seconds kGStreamerWarmUpDelay{10};

// Losing the session bus would otherwise end the process with SIGTERM (the
// bus connection's default), silently and with the signal spool unwritten.
// Instead: one line, the spool written off the UI thread, then a normal quit.
void on_session_bus_closed(GDBusConnection*, gboolean, GError*, gpointer) {
  std::fputs("quillon: the session bus went away; writing signals and quitting\n", stderr);
  std::fflush(stderr);
  runtime::Runtime::global().spawn_blocking([](const core::CancellationToken&) {
    signals::persist_if_dirty();
    g_main_context_invoke(
        nullptr,
        [](gpointer) -> gboolean {
          if (GApplication* app = g_application_get_default()) g_application_quit(app);
          return G_SOURCE_REMOVE;
        },
        nullptr);
  });
}

// Taken before anything else reaches the bus, so the shared connection
// delivers "closed" on the UI thread's loop; held for the life of the process.
void watch_session_bus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_signal_connect(bus, "closed", G_CALLBACK(on_session_bus_closed), nullptr);
}

}  // namespace

manifest::ApplicationContext build_context() {
  return manifest::build_app_context(manifest::embedded_assets());
}

LaunchOptions parse_launch(int argc, char** argv) {
  LaunchOptions o;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (i > 0 && a == "--automation") {
      o.mode = shell::InstanceMode::automation;
      continue;
    }
    o.args.push_back(std::move(a));
  }
  return o;
}

const manifest::ApplicationContext& context() {
  return *g_context;
}

void setup_app(shell::App& app) {
  vault::watch_keyring_waits(
      [&app](bool waiting) { app.emit(kKeyringWaitingEvent, nlohmann::json(waiting)); });
  signals::init();
  agent_ghost::detect_ghost_support(app);
  desktop_files::sweep(app);
  // GStreamer reads its plug-in registry once; done ahead, off the UI thread,
  // the page's first peer connection does not wait for it. Not at start-up,
  // though: only a desktop viewer uses it, and loading it while the window
  // and the page start costs every start memory and time for nothing.
  app.runtime().after(kGStreamerWarmUpDelay, [&app](const core::CancellationToken&) {
    app.runtime().spawn_blocking(
        [](const core::CancellationToken&) { (void)peer_connection::ensure_gstreamer(); });
  });
  auto config = paths::config_dir(app.config().app_id);
  auto data = paths::data_dir();
  auto cache = paths::cache_dir();
  if (config && data)
    app.runtime().spawn_blocking(
        [folders = OwnedFolders{*config, vault::vault_dir(), *data, cache ? *cache : ""}](
            const core::CancellationToken&) { sweep_leftover_temporaries(folders); });
}

namespace {

// The page shows its drop overlay from these and attaches a drop's files;
// they go out after the grant, so the files can be read by the time the page
// asks for them.
void emit_drag_phase(shell::Window& window, const shell::WindowEvent& event) {
  using Kind = shell::WindowEvent::Kind;
  const char* phase = nullptr;
  switch (event.kind) {
    case Kind::drag_enter:
      phase = "enter";
      break;
    case Kind::drag_over:
      phase = "over";
      break;
    case Kind::drag_leave:
      phase = "leave";
      break;
    case Kind::drop:
      phase = "drop";
      break;
    default:
      return;
  }
  nlohmann::json paths = nlohmann::json::array();
  for (const auto& p : event.paths) paths.push_back(p.string());
  window.app().emit_to(window.label(), "window://drag-drop",
                       {{"type", phase},
                        {"paths", std::move(paths)},
                        {"position", {{"x", event.x}, {"y", event.y}}}});
}

}  // namespace

void handle_window_event(shell::Window& window, const shell::WindowEvent& event) {
  using Kind = shell::WindowEvent::Kind;
  // The page that would close its peer connections is gone.
  if (event.kind == Kind::destroyed || event.kind == Kind::document_gone)
    if (auto peers = window.app().state<peer_connection::PeerConnections>())
      peers->forget(window.label());
  if (event.kind == Kind::document_gone) return;
  if (window.label() == "main" && event.kind == Kind::destroyed) {
    desktop_window::close_owned_windows(window.app());
    return;
  }
  if (event.kind == Kind::drop) {
    desktop_files::record_drop(window.app(), window.label(), event.paths);
    if (auto grants = window.app().state<attachments::AttachmentGrants>())
      (void)grants->grant(event.paths);
  }
  emit_drag_phase(window, event);
}

void on_second_instance(shell::App& app, std::vector<std::string> args, const std::string&) {
  if (shell::Window* main = app.window("main")) {
    main->show();
    main->unminimize();
    main->focus();
  }
  deep_link_args(args);
  if (args.empty()) return;
  app.emit("single-instance://urls", nlohmann::json(args));
  // The deep-link add-on reports the same links as its own event; the page
  // takes a link in once however many roads it arrives by.
  app.emit("deep-link://new-url", nlohmann::json(args));
}

void run(const ContextBuilder& build, LaunchOptions options) {
  signals::install_panic_hook();

  g_context = std::make_unique<manifest::ApplicationContext>(build_on_context_thread(build));
  coordinator::set_client_version(g_context->package_info.version.to_string());

  auto env = environment::initialize();
  if (!env) signals::fatal("refusing to start with an invalid Corvane environment: " + env.error());
  watch_session_bus();
  if (const auto& binding = *env) {
    // Stored before the environment line is printed, so whoever reads that
    // line (a launcher, a test) can rely on the session being in the
    // keyring. No window exists yet, so waiting here holds up no page.
    if (binding->development_session) {
      auto saved = coordinator::save_session(binding->global_base, *binding->development_session);
      if (!saved)
        signals::fatal("cannot store development session for " + binding->environment_id + ": " +
                       saved.error());
    }
    std::string line = "Corvane environment: " + binding->environment_id +
                       " class=" + binding->environment_class +
                       " generation=" + std::to_string(binding->generation) +
                       " global=" + binding->global_base + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }

  shell::Builder builder;
  builder.single_instance([](shell::App& app, std::vector<std::string> args, std::string cwd) {
    on_second_instance(app, std::move(args), cwd);
  });
  builder.manage(std::make_shared<app_state::AppState>())
      .manage(std::make_shared<agent_ghost::AgentDrag>())
      .manage(std::make_shared<agent_ghost::GhostSupport>())
      .manage(std::make_shared<desktop_files::DropGrants>())
      .manage(std::make_shared<desktop_files::RemoteDrops>())
      .manage(std::make_shared<attachments::AttachmentGrants>())
      .manage(std::make_shared<peer_connection::PeerConnections>());
  builder.setup(setup_app);
  // Registered by name in this order; each fills in its commands when its
  // subsystem lands. The media-permission plug-in decides through the
  // permission handler below.
  builder.plugin(recorder::plugin());
  for (const char* name :
       {"opener", "dialog", "notification", "deep-link", "device", "linux-media", "updater"})
    builder.plugin(shell::Plugin{name, nullptr});
  builder.on_permission_request(media_permission);
  builder.on_window_event(handle_window_event);
  builder.command_gate(command_gate(g_context->command_authority));
  // The shell's gate has judged the call already.
  builder.invoke_handler(program_commands::make_handler(
      [](std::string_view, const shell::Invoke&) { return core::Status{}; }));
  builder.raw_body_caps(program_commands::raw_body_cap);

  auto status = builder.run(shell_config(*g_context), options.mode, std::move(options.args));
  signals::fatal("running the application failed: " +
                 (status ? std::string("the event loop returned") : status.error()));
}

}  // namespace app
