#pragma once
// The application's inner state, shared by the shell's own modules (the two
// schemes, the bridge, windows, drops, automation). Nothing outside
// src/shell includes this. UI thread only.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/events.hpp"

typedef struct _GApplication GApplication;
typedef struct _WebKitWebContext WebKitWebContext;

namespace shell {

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
  RawBodyCaps raw_body_caps;
  PermissionHandler permission;

  std::map<std::string, std::unique_ptr<Window>> windows;
  EventRegistry events;
  ViewId next_view = 1;
  bool started = false;
  bool setup_done = false;
  bool automation_hold = false;
  int automation_windows = 0;
  std::string start_error;

  // The window whose web view this is; null for a view we do not own.
  Window* by_view(WebKitWebView* view);
  // Runs start-up's hook once, after the first windows exist.
  void run_setup();
  // Hands a window's event to start-up's handler, when there is one.
  void window_event_of(Window& w, WindowEvent::Kind kind,
                       std::vector<std::filesystem::path> paths = {}, int x = 0, int y = 0);
};

}  // namespace shell
