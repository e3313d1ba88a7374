/*
 * Gathers the program's own commands into one table and defines those that need little more than
 * wiring. Each function here takes the decoded arguments, calls the area that does the work and
 * turns its result into an answer or an error. Where an area needs something from another one,
 * such as dropping the roster copy at sign-in or stopping streams at sign-out, the function passes
 * it in as a callback. The table at the end binds names and argument keys to these functions, and
 * the public accessor joins it with the tables of the other areas.
 */
#include "program_commands/program_commands.hpp"

#include <vector>

#include "agent_ghost/commands.hpp"
#include "agent_settings/commands.hpp"
#include "app_dirs/app_dirs.hpp"
#include "app_state/of_call.hpp"
#include "build_info/build_info.hpp"
#include "connection_setup/commands.hpp"
#include "conversations/conversation_commands.hpp"
#include "coord_stream/event_stream.hpp"
#include "coordinator/base.hpp"
#include "coordinator/client_version.hpp"
#include "coordinator/http.hpp"
#include "coordinator/roster.hpp"
#include "coordinator/sessions.hpp"
#include "coordinator/sign_in.hpp"
#include "coordinator/sign_out.hpp"
#include "desktop_attention/commands.hpp"
#include "desktop_files/commands.hpp"
#include "desktop_routes/routes.hpp"
#include "desktop_window/commands.hpp"
#include "device/commands.hpp"
#include "fleet/fleet_commands.hpp"
#include "fleet/scheduled_tasks.hpp"
#include "local_host/host_agent.hpp"
#include "manifest/app_context.hpp"
#include "manifest/plugin_settings.hpp"
#include "missions/commands.hpp"
#include "paths/paths.hpp"
#include "peer_connection/commands.hpp"
#include "platform/platform.hpp"
#include "recording/commands.hpp"
#include "recording/download.hpp"
#include "rooms/live_commands.hpp"
#include "rooms/room_commands.hpp"
#include "roster/roster_commands.hpp"
#include "shell/app.hpp"
#include "shell/background.hpp"
#include "turns/agent_files.hpp"
#include "turns/turn_commands.hpp"
#include "update/install.hpp"
#include "update/ui_signal.hpp"
#include "update/update.hpp"
#include "viewer_tokens/tokens.hpp"
#include "voice/commands.hpp"

namespace dispatch {
namespace {

// The text is passed on as already serialised JSON. Parsing it into nlohmann::json would sort the
// keys, putting `arch` before `os`, and lose the fixed order that to_json writes.
Outcome platform_capabilities(Call&) {
  return Answer::json_text(platform::to_json(platform::current()));
}

Outcome console_base_url(Call&) {
  auto url = coordinator::console_base_url();
  if (!url) return core::Err(std::move(url).error());
  return nlohmann::json(*url);
}

Outcome app_build_info(Call&) {
  return Answer::json_text(build_info::app_build_info().dump());
}

// The page never waits for this and ignores every failure, so it cannot fail.
Outcome report_ui_signal(Call&, std::string code, std::string severity,
                         std::optional<std::string> error_class,
                         std::optional<nlohmann::json> frames,
                         std::optional<nlohmann::json> attrs) {
  signals::report_ui_signal(code, severity, std::move(error_class), frames, attrs);
  return nlohmann::json(nullptr);
}

// The page's theme background, kept so the next window opens in it; none
// when the theme follows the system. Asynchronous: it writes a file.
Outcome remember_window_background(Call& call, std::optional<std::string> colour) {
  // Must come before the dereference below, since a call may carry no application.
  if (!call.app) return core::Err("window background: no application");
  auto done = shell::background::remember(*call.app, call.window, colour);
  if (!done) return core::Err(std::move(done).error());
  return nlohmann::json(nullptr);
}

// The result points into `s`, so the string must outlive its use. The callers pass their own
// by-value parameters, which live until the command returns. An absent value stays absent and does
// not become empty text.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// A new identity must not be answered from the previous one's roster copy.
coordinator::SignInContext sign_in_context() {
  coordinator::SignInContext context;
  context.forget_verified_roster = coordinator::forget_verified_roster;
  return context;
}

Outcome coordinator_sign_in(Call&, std::string provider, std::optional<std::string> base_url) {
  return dispatch::ordered_answer(
      coordinator::coordinator_sign_in(provider, view(base_url), sign_in_context()));
}

Outcome google_sign_in(Call&, std::optional<std::string> base_url) {
  return dispatch::ordered_answer(coordinator::google_sign_in(view(base_url), sign_in_context()));
}

// Takes no sign-in context, unlike the commands that start or complete a sign-in, so the roster
// hook is not handed over here.
Outcome mobile_login_url(Call&, std::string provider) {
  return dispatch::ordered_answer(coordinator::mobile_login_url(provider));
}

Outcome coordinator_complete_sign_in(Call&, std::optional<std::string> code) {
  return dispatch::ordered_answer(
      coordinator::coordinator_complete_sign_in(view(code), sign_in_context()));
}

// Voice and recordings: voice_request, cancel_voice_request, transcribe_voice
// (voice::commands), recording_request, transcript_request, recording_device
// (recording::commands), and the transcript download, which asks the save
// dialog of the calling window for its location.
Outcome recording_download(Call& call, std::string session_id, std::string kind) {
  recording::DownloadServices services;
  services.session = recording::session_of(call);
  // Captures the call by reference, which holds because `services` is a local used only while this
  // command runs. The suggested file name is derived from the name the download passes in.
  services.choose = [&call](const std::string& name) {
    return turns::commands::choose_save_path(call, turns::suggested_file_name(name));
  };
  services.cache_dir = [] { return paths::cache_dir(); };
  if (auto done = recording::recording_download(session_id, kind, services); !done)
    return core::Err(done.error());
  return nlohmann::json(nullptr);
}

Outcome coordinator_sign_out(Call& call) {
  coordinator::SignOutContext context;
  context.forget_verified_roster = coordinator::forget_verified_roster;
  context.stop_recordings = [] { recording::clear_for_sign_out(recording::plugin_recorder()); };
  // The stream and voice hooks need the application state, so they stay unset when the call has
  // none; clearing recordings and the roster copy does not depend on it. Each hook keeps its own
  // copy of `state`.
  if (auto state = app_state::of(call)) {
    context.stop_coordinator_stream = [state] { coord_stream::stop(*state); };
    context.cancel_voice_requests = [state] { state->cancel_all_voice(); };
  }
  return dispatch::ordered_answer(coordinator::coordinator_sign_out(context));
}

Outcome coordinator_status(Call&) {
  return dispatch::ordered_answer(coordinator::coordinator_status());
}

Outcome cached_my_agents(Call& call) {
  // Without a configuration directory the command ends here with that error, before any cached
  // copy is read.
  const auto dir = QTRY(app_dirs::config_dir(call));
  return dispatch::ordered_answer(coordinator::cached_my_agents(dir));
}

// Collects what both update commands need from the rest of the program, built afresh for each call
// so that the environment and settings are read at that moment.
update::Services update_services(Call& call) {
  update::Services s;
  s.coordinator_base = [] { return coordinator::coordinator_base(); };
  s.load_session = [](const std::string& base) { return coordinator::load_session(base); };
  s.client_version_headers = [] { return coordinator::client_version_headers(); };
  // The callback copies this pointer and does not refer to `call`, so it depends only on the
  // application staying alive. With no application, progress is dropped and the update goes on.
  shell::App* app = call.app;
  s.emit_progress = [app](const nlohmann::json& payload) {
    if (app) app->emit(std::string(update::kProgressEvent), payload);
  };
  s.restart = update::restart_executable;
  s.package_version = std::string(manifest::kVersion);
  // With no `updater` section configured, the settings keep their default value.
  if (const auto* updater = manifest::configured_plugin_settings().get("updater"))
    s.settings = *updater;
  s.appimage = update::appimage_from_environment();
  s.http = &coordinator::http();
  return s;
}

// Shared wrapper for the update commands: the function is a template argument, so each instance is
// a distinct plain function that `entry` can bind by name in the table below.
template <auto Command>
Outcome run_update(Call& call) {
  auto result = Command(update_services(call));
  if (!result) return core::Err(std::move(result).error());
  return std::move(result).value();
}

// Keys are listed in the order of the function's parameters after `Call&`, and their kinds follow
// the parameter types: `text` for a string, `opt_text` for an optional string, `opt_value` for
// optional JSON. Changing a parameter list means changing its row too.
constexpr auto kCommands = table(std::array{
    sync("platform_capabilities", entry<platform_capabilities>),
    async("console_base_url", entry<console_base_url>),
    sync("app_build_info", entry<app_build_info>),
    sync("report_ui_signal",
         entry<report_ui_signal, text<"code">, text<"severity">, opt_text<"errorClass">,
               opt_value<"frames">, opt_value<"attrs">>),
    async("mobile_login_url", entry<mobile_login_url, text<"provider">>),
    async("cached_my_agents", entry<cached_my_agents>),
    async("coordinator_sign_in", entry<coordinator_sign_in, text<"provider">, opt_text<"baseUrl">>),
    async("google_sign_in", entry<google_sign_in, opt_text<"baseUrl">>),
    async("coordinator_complete_sign_in", entry<coordinator_complete_sign_in, opt_text<"code">>),
    async("coordinator_sign_out", entry<coordinator_sign_out>),
    async("coordinator_status", entry<coordinator_status>),
    async("remember_window_background", entry<remember_window_background, opt_text<"colour">>),
    async("check_for_update", entry<run_update<update::check_for_update>>),
    async("install_update", entry<run_update<update::install_update>>),
    async("recording_download", entry<recording_download, text<"sessionId">, text<"kind">>),
});

}  // namespace

}  // namespace dispatch

namespace program_commands {

// Both dispatch and the body limit lookup read this list, so a command added to any joined table
// is visible to both. It is built on the first call and then kept, which keeps the returned span
// valid for later callers.
std::span<const dispatch::Command> table() {
  // Each area declares its own table next to the code that serves it.
  static const std::vector<dispatch::Command> all = dispatch::join({
      dispatch::kCommands,
      conversations::commands::conversation_commands(),
      fleet::commands(),
      agent_settings::commands(),
      connection_setup::commands(),
      fleet::scheduled_task_commands(),
      roster::commands::roster_commands(),
      turns::commands::turn_commands(),
      missions::commands(),
      rooms::commands(),
      rooms::live_commands(),
      desktop_attention::commands(),
      device::commands(),
      voice::commands(),
      recording::commands(),
      // Dropped and received files, the ghost window and agent drag, the
      // desktop windows, the host daemon, the desktop viewer's tokens,
      // routes and recovery.
      desktop_files::commands(),
      agent_ghost::commands(),
      desktop_window::commands(),
      local_host::commands(),
      viewer_tokens::commands(),
      desktop_routes::commands(),
      // The native peer connections behind the page's WebRTC objects.
      peer_connection::commands(),
  });
  return all;
}

}  // namespace program_commands
