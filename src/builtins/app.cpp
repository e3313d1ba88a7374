// The app family: who the program is.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "builtins/families.hpp"
#include "manifest/app_context.hpp"
#include "manifest/default_icon.hpp"

namespace builtins {
namespace {

using dispatch::Call;
using dispatch::Outcome;

Outcome name(Call&) {
  return nlohmann::json(std::string(manifest::kProductName));
}
Outcome version(Call&) {
  return nlohmann::json(std::string(manifest::kVersion));
}
Outcome identifier(Call&) {
  return nlohmann::json(std::string(manifest::kIdentifier));
}

// The toolkit under the shell: GTK and WebKitGTK versions.
Outcome toolkit_version(Call&) {
  auto v = [](unsigned a, unsigned b, unsigned c) {
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
  };
  return nlohmann::json(
      "gtk " + v(gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version()) +
      ", webkitgtk " +
      v(webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()));
}

Outcome bundle_type(Call&) {
  // Only the AppImage is told apart; any other install reports no type.
  if (std::getenv("APPIMAGE")) return nlohmann::json("appimage");
  return nlohmann::json(nullptr);
}

Outcome supports_multiple_windows(Call&) {
  return nlohmann::json(true);
}

Outcome default_window_icon(Call&) {
  const auto rgba = manifest::default_icon_rgba();
  return nlohmann::json{{"width", manifest::kDefaultIconSize},
                        {"height", manifest::kDefaultIconSize},
                        {"rgba", std::vector<std::uint8_t>(rgba.begin(), rgba.end())}};
}

// No app-level event (such as a back button) exists on this desktop, so a
// listener is accepted and never hears anything.
Outcome register_listener(Call&, std::string, std::int64_t handler) {
  return nlohmann::json(handler);
}
Outcome remove_listener(Call&, std::string, std::int64_t) {
  return nlohmann::json(nullptr);
}

using dispatch::entry;
using dispatch::i64;
using dispatch::text;

constexpr auto kAppCommands = dispatch::table(std::array{
    dispatch::sync("bundle_type", entry<bundle_type>),
    dispatch::sync("default_window_icon", entry<default_window_icon>),
    dispatch::sync("identifier", entry<identifier>),
    dispatch::sync("name", entry<name>),
    dispatch::sync("register_listener", entry<register_listener, text<"event">, i64<"handler">>),
    dispatch::sync("remove_listener", entry<remove_listener, text<"event">, i64<"handler">>),
    dispatch::sync("supports_multiple_windows", entry<supports_multiple_windows>),
    dispatch::sync("toolkit_version", entry<toolkit_version>),
    dispatch::sync("version", entry<version>),
});

}  // namespace

std::span<const dispatch::Command> app_commands() {
  return kAppCommands;
}

}  // namespace builtins
