/*
 * Holds the table of the program's own commands and the bodies behind it. The synchronous bodies
 * answer on the calling thread from build, platform and coordinator data. The update commands run
 * as tasks, each with a fresh set of services that ties the update code to the coordinator, the
 * shell and the settings.
 */
#include "dispatch/program_commands.hpp"

#include "build_info/build_info.hpp"
#include "coordinator/base.hpp"
#include "coordinator/client_version.hpp"
#include "coordinator/http.hpp"
#include "coordinator/sessions.hpp"
#include "lib/platform.hpp"
#include "manifest/app_context.hpp"
#include "manifest/plugin_settings.hpp"
#include "shell/app.hpp"
#include "update/install.hpp"
#include "update/ui_signal.hpp"
#include "update/update.hpp"

namespace dispatch {
namespace {

Outcome platform_capabilities(Call&) {
  return Answer::json_text(platform::to_json(platform::current()));
}

Outcome console_base_url(Call&) {
  auto url = coordinator::console_base_url();
  if (!url) return core::Err(std::move(url).error());
  return nlohmann::json(*url);
}

Outcome app_build_info(Call&) { return Answer::json_text(build_info::app_build_info().dump()); }

// The page never waits for this and ignores every failure, so it cannot fail.
Outcome report_ui_signal(Call&, std::string code, std::string severity,
                         std::optional<std::string> error_class,
                         std::optional<nlohmann::json> frames,
                         std::optional<nlohmann::json> attrs) {
  signals::report_ui_signal(code, severity, std::move(error_class), frames, attrs);
  // The call still needs an answer, so it resolves with JSON null.
  return nlohmann::json(nullptr);
}

// Built anew for each call, so the settings and the AppImage state are read when the command runs.
update::Services update_services(Call& call) {
  update::Services s;
  s.coordinator_base = [] { return coordinator::coordinator_base(); };
  s.load_session = [](const std::string& base) { return coordinator::load_session(base); };
  s.client_version_headers = [] { return coordinator::client_version_headers(); };
  // The lambda copies the pointer rather than holding `call`, which it could outlive. With no app,
  // progress events are dropped.
  shell::App* app = call.app;
  s.emit_progress = [app](const nlohmann::json& payload) {
    if (app) app->emit(std::string(update::kProgressEvent), payload);
  };
  s.restart = update::restart_executable;
  s.package_version = std::string(manifest::kVersion);
  // Without an "updater" entry the settings keep their default value.
  if (const auto* updater = manifest::configured_plugin_settings().get("updater"))
    s.settings = *updater;
  s.appimage = update::appimage_from_environment();
  s.http = &coordinator::http();
  return s;
}

// Adapts an update function, which takes services instead of a call, to the shape of an entry: its
// error becomes the rejection and its value the answer.
template <auto Command>
Outcome run_update(Call& call) {
  auto result = Command(update_services(call));
  if (!result) return core::Err(std::move(result).error());
  return std::move(result).value();
}

// Built at compile time, so a repeated name stops the build. The kinds in an entry must follow the
// order of the body's parameters: swapping "code" and "severity" would still compile, as both are
// strings.
constexpr auto kCommands = table(std::array{
    sync("platform_capabilities", entry<platform_capabilities>),
    sync("console_base_url", entry<console_base_url>),
    sync("app_build_info", entry<app_build_info>),
    sync("report_ui_signal",
         entry<report_ui_signal, text<"code">, text<"severity">, opt_text<"errorClass">,
               opt_value<"frames">, opt_value<"attrs">>),
    async("check_for_update", run_update<update::check_for_update>),
    async("install_update", run_update<update::install_update>),
});

}  // namespace

// The table has static storage, so the span and pointers found in it stay valid.
std::span<const Command> program_commands() { return kCommands; }

}  // namespace dispatch
