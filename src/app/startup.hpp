#pragma once
// The program's start: the fixed preparation (panic hook, application
// context, client version, signed environment), the shell's configuration
// (single instance, managed states, setup hook, plug-ins, window events,
// commands) and the event loop, which ends the process.
#include <functional>
#include <string>
#include <vector>

#include "manifest/app_context.hpp"
#include "shell/app.hpp"

namespace app {

using ContextBuilder = std::function<manifest::ApplicationContext()>;

// The builder of a release: the manifest's context over the embedded page.
manifest::ApplicationContext build_context();

struct LaunchOptions {
  shell::InstanceMode mode = shell::InstanceMode::unique;
  std::vector<std::string> args;  // argv without the options the program consumes
};

// Reads `--automation` (a separate instance that WebDriver drives).
LaunchOptions parse_launch(int argc, char** argv);

// Never returns: the event loop ends the process, and every stop of start-up
// ends it with status 101.
[[noreturn]] void run(const ContextBuilder& build, LaunchOptions options);

// The callbacks start-up installs; exposed for tests.
void setup_app(shell::App& app);
void handle_window_event(shell::Window& window, const shell::WindowEvent& event);
void on_second_instance(shell::App& app, std::vector<std::string> args, const std::string& cwd);

// The application context `run` built, once the event loop runs.
const manifest::ApplicationContext& context();

}  // namespace app
