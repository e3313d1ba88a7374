#pragma once
// The application shell: a GApplication (single instance over the session
// bus), GTK windows each holding one WebKit web view, the `app:` scheme that
// serves the page, the `ipc:` scheme that carries commands, events to pages,
// managed states and the hooks start-up installs.
//
// Threads: everything here runs on the UI thread unless a function says it
// is safe elsewhere (`emit`, `emit_to`, `post`, `state`).
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "runtime/runtime.hpp"
#include "shell/config.hpp"
#include "shell/events.hpp"
#include "shell/ipc.hpp"
#include "shell/state.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPermissionRequest WebKitPermissionRequest;

namespace shell {

class App;
struct DropWatch;

struct WindowEvent {
  // `document_gone`: the view's document is being replaced (a navigation or
  // reload starts) or its web process ended; whatever it held is gone.
  enum class Kind {
    close_requested,
    destroyed,
    document_gone,
    drag_enter,
    drag_over,
    drag_leave,
    drop
  };
  Kind kind;
  std::vector<std::filesystem::path> paths;  // the dropped files, for `drop`
  // Where the pointer is, in the view's own coordinates (drag phases only).
  int x = 0;
  int y = 0;
};

// One top-level window and its web view, known by its label.
class Window {
 public:
  const std::string& label() const { return label_; }
  ViewId view_id() const { return view_id_; }
  App& app() const { return *app_; }
  GtkWidget* widget() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

  void show();
  void unminimize();
  void focus();
  // Asks the window to close as a user's close would (posted to the loop).
  void close();

 private:
  friend class App;
  friend struct DropWatch;
  App* app_ = nullptr;
  std::string label_;
  ViewId view_id_ = 0;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Drop tracking: the files offered by the drag in progress.
  std::vector<std::filesystem::path> drag_paths_;
  bool drag_inside_ = false;
  bool drop_pending_ = false;
  int drop_x_ = 0;
  int drop_y_ = 0;
};

using SecondInstanceHandler =
    std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
using SetupHook = std::function<void(App&)>;
using WindowEventHandler = std::function<void(Window&, const WindowEvent&)>;
// Returns false when the command is not one of the program's own; the shell
// then rejects the call as not found.
using InvokeHandler = std::function<bool(App&, Invoke&)>;
// Judges every call before anything runs, the shell's own event commands
// included; a refusal is the call's rejection text.
using CommandGate = std::function<core::Status(const Invoke&)>;
// The largest raw byte body (application/octet-stream) the command takes;
// none when it takes none, and the shell then refuses one unread.
using RawBodyCaps = std::function<std::optional<std::size_t>(std::string_view command)>;
// Decides a permission request of a web view; false leaves it to WebKit.
using PermissionHandler = std::function<bool(Window&, WebKitPermissionRequest*)>;

// A named registration of a plug-in or add-on, with an optional setup step
// that runs when the application starts (after `main` exists).
struct Plugin {
  std::string name;
  std::function<void(App&)> setup;
};

class Builder {
 public:
  Builder& single_instance(SecondInstanceHandler handler);
  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    states_.manage<T>(std::move(state));
    return *this;
  }
  Builder& setup(SetupHook hook);
  Builder& plugin(Plugin plugin);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& command_gate(CommandGate gate);
  Builder& raw_body_caps(RawBodyCaps caps);
  Builder& on_permission_request(PermissionHandler handler);

  const StateRegistry& states() const { return states_; }
  const std::vector<Plugin>& plugins() const { return plugins_; }

  // Builds the application and runs its event loop. Returns only when the
  // application could not be built or started; otherwise the process exits
  // with the loop's exit code when the loop ends.
  core::Status run(Config config, InstanceMode mode, std::vector<std::string> args);

 private:
  friend class App;
  SecondInstanceHandler second_instance_;
  StateRegistry states_;
  SetupHook setup_;
  std::vector<Plugin> plugins_;
  WindowEventHandler window_event_;
  InvokeHandler invoke_;
  CommandGate gate_;
  RawBodyCaps raw_body_caps_;
  PermissionHandler permission_;
};

class App {
 public:
  const Config& config() const { return config_; }
  InstanceMode mode() const { return mode_; }

  // Managed state of type T; nullptr when not registered. Any thread.
  template <class T>
  std::shared_ptr<T> state() const {
    return states_.template try_get<T>();
  }

  Window* window(const std::string& label);
  std::vector<Window*> windows();

  // Events to pages: to every listening web view, or to one window's. Any
  // thread; delivery happens on the UI thread. Failures are ignored.
  void emit(const std::string& event, const nlohmann::json& payload);
  void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload);
  // The same with a payload already written as JSON text, for records whose
  // key order is part of their contract.
  void emit_text(const std::string& event, std::string json_text);
  void emit_text_to(const std::string& label, const std::string& event, std::string json_text);

  // Runs `fn` on the UI thread. Any thread.
  void post(std::function<void()> fn);
  runtime::Runtime& runtime() { return runtime::Runtime::global(); }

  // Creates a window from its configuration (UI thread). Fails when the
  // label is taken.
  core::Result<Window*> create_window(const WindowConfig& wc);

  // Internal plumbing, used by the GObject callbacks.
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  friend class Builder;
  App(Builder&& b, Config c, InstanceMode m);
  Window* create_window_impl(const WindowConfig& wc, bool automation);
  void deliver(const std::vector<Window*>& targets, const std::string& event,
               const nlohmann::json& payload);
  void deliver_text(const std::vector<Window*>& targets, const std::string& event,
                    const std::string& text);

  Config config_;
  InstanceMode mode_;
  StateRegistry states_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
