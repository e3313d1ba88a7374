/*
 * Opens URLs and paths by starting another program, xdg-open unless the call names one, and
 * reveals items through the desktop's file manager over D-Bus. The commands share open_argv, which
 * builds the argument list, and spawn_detached, which starts it without waiting. Success therefore
 * means that the program was started, not that it could open the target.
 */
#include "builtins/opener.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <memory>

#include "builtins/families.hpp"
#include "glib_ref/glib_ref.hpp"
#include "permissions/authority.hpp"
#include "permissions/opener_scope.hpp"

namespace builtins {

// A path such as "-notes.txt" becomes "./-notes.txt", so the program does not take it for an
// option. A URL is passed on unchanged.
std::vector<std::string> open_argv(std::string_view target, const std::optional<std::string>& with,
                                   bool is_path) {
  std::string arg(target);
  if (is_path && arg.starts_with("-")) arg.insert(0, "./");
  return {with ? *with : std::string("xdg-open"), arg};
}

// Needs at least the program name in argv. No shell is involved, so spaces and quotes in an
// argument arrive as they are.
core::Status spawn_detached(const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  // GLib reads the vector up to this null. The pointers before it borrow from argv, which lives
  // through the call.
  raw.push_back(nullptr);
  GError* error = nullptr;
  // A bare name is looked up in PATH. Since the child is not kept for reaping, GLib collects it
  // itself and no zombie is left.
  if (!g_spawn_async(nullptr, raw.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &error)) {
    // The message is copied before the error that owns it is freed.
    std::string why = error ? error->message : "unknown error";
    g_clear_error(&error);
    return core::Err("cannot start " + argv.front() + ": " + why);
  }
  return {};
}

core::Status check_open_url(std::string_view label, std::string_view url,
                            const std::optional<std::string>& with) {
  // Built on the first call and kept, including a failure, which every later call then reports
  // again.
  static const auto authority = permissions::CommandAuthority::build();
  if (!authority) return core::Err(authority.error());
  constexpr std::string_view kKey = "plugin:opener|open_url";
  auto scopes = authority->authorize(kKey, label, label, permissions::Origin::local_page());
  if (!scopes) return core::Err(scopes.error());
  auto rule = permissions::OpenerUrlRule::from(*scopes);
  if (!rule) return core::Err(rule.error());
  return rule->check(url, with ? std::optional<std::string_view>(*with) : std::nullopt);
}

namespace {

using dispatch::Call;
using dispatch::entry;
using dispatch::opt_text;
using dispatch::Outcome;
using dispatch::text;

Outcome open_url(Call& call, std::string url, std::optional<std::string> with) {
  // The check comes before the launch, so a refused address starts nothing.
  if (auto ok = check_open_url(call.window, url, with); !ok) return core::Err(ok.error());
  if (auto s = spawn_detached(open_argv(url, with, false)); !s) return core::Err(s.error());
  return nlohmann::json(nullptr);
}

Outcome open_path(Call&, std::string path, std::optional<std::string> with) {
  if (auto s = spawn_detached(open_argv(path, with, true)); !s) return core::Err(s.error());
  return nlohmann::json(nullptr);
}

// The file manager shows the item selected in its folder; without a file
// manager on the bus the folder itself is opened.
Outcome reveal_item_in_dir(Call&, std::string path) {
  std::error_code ec;
  const auto abs = std::filesystem::absolute(path, ec);
  if (ec || !std::filesystem::exists(abs, ec))
    return core::Err("reveal item: no such path " + path);
  std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(abs.c_str(), nullptr, nullptr),
                                                g_free);
  if (!uri) return core::Err("reveal item: cannot make a URI of " + path);
  GError* error = nullptr;
  if (auto bus = glib_ref::GRef<GDBusConnection>::adopt(
          g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error))) {
    const gchar* uris[] = {uri.get(), nullptr};
    // Blocks for at most 5000 milliseconds; a missing reply, for whatever reason, leads to the
    // fallback.
    auto reply = glib_ref::GRef<GVariant>::adopt(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error));
    if (reply) return nlohmann::json(nullptr);
  }
  // The error may come from the connection or from the call, and clearing an unset one is
  // harmless. For /tmp/a.txt the fallback opens /tmp.
  g_clear_error(&error);
  if (auto s = spawn_detached(open_argv(abs.parent_path().string(), std::nullopt, true)); !s)
    return core::Err(s.error());
  return nlohmann::json(nullptr);
}

constexpr auto kOpenerCommands = dispatch::table(std::array{
    dispatch::async("open_path", entry<open_path, text<"path">, opt_text<"with">>),
    dispatch::async("open_url", entry<open_url, text<"url">, opt_text<"with">>),
    dispatch::async("reveal_item_in_dir", entry<reveal_item_in_dir, text<"path">>),
});

}  // namespace

std::span<const dispatch::Command> opener_commands() {
  return kOpenerCommands;
}

}  // namespace builtins
