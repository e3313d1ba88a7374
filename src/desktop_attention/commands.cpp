#include "desktop_attention/commands.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <string>

#include "desktop_attention/focus.hpp"
#include "desktop_attention/launcher_badge.hpp"
#include "device/clean_text.hpp"
#include "dispatch/params.hpp"
#include "shell/app.hpp"
#include "shell/ui_thread.hpp"

namespace desktop_attention {
namespace {

using dispatch::Call;
using dispatch::Outcome;

inline constexpr std::size_t kReasonLimit = 160;

// The application's own session-bus connection: none when it runs without
// a bus. Asking GIO for a fresh one could start a bus daemon of its own.
GDBusConnection* application_bus() {
  GApplication* app = g_application_get_default();
  return app ? g_application_get_dbus_connection(app) : nullptr;
}

// UI thread, inside the dispatcher: the badge belongs to the main window.
Outcome desktop_set_badge(Call& call, std::uint32_t count) {
  if (!call.app || !call.app->window("main")) return nlohmann::json(false);
  return nlohmann::json(send_launcher_badge(application_bus(), count));
}

Outcome desktop_app_focused(Call& call) {
  shell::App* app = call.app;
  if (!app) return nlohmann::json(false);
  const bool focused = ask_ui(
      shell::post_to_ui, [app] { return any_window_focused(*app); }, kFocusQueryBound);
  return nlohmann::json(focused);
}

Outcome desktop_authenticate(Call&, std::string reason) {
  return nlohmann::json(std::string(owner_auth(reason)));
}

}  // namespace

std::string_view owner_auth(std::string_view reason) {
  return device::clean_text(reason, kReasonLimit) ? "unavailable" : "denied";
}

std::span<const dispatch::Command> commands() {
  using namespace dispatch;
  static constexpr auto kTable = table(std::array{
      sync("desktop_set_badge", entry<desktop_set_badge, u32<"count">>),
      async("desktop_app_focused", entry<desktop_app_focused>),
      async("desktop_authenticate", entry<desktop_authenticate, text<"reason">>),
  });
  return kTable;
}

}  // namespace desktop_attention
