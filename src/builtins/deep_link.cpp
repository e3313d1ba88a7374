/*
 * Reports the links the program was launched with and manages the desktop entry that makes it
 * their handler. Registering resolves the running executable, creates the applications directory,
 * writes the entry and then tells the desktop's tools; unregistering deletes the entry and
 * refreshes the database. `entry_path` and `write_desktop_entry` use the same directory and file
 * name, so the check, the write and the removal all concern one file.
 */
#include "builtins/deep_link.hpp"

#include <glib.h>

#include <fstream>

#include "builtins/families.hpp"
#include "builtins/opener.hpp"
#include "local_files/local_files.hpp"

namespace builtins {

// The match is on the literal lower-case prefix at the start of an argument; anything else is
// dropped.
std::vector<std::string> links_in(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& a : args)
    if (a.starts_with("quillon://")) out.push_back(a);
  return out;
}

// Applies two layers of escaping in order, first the Exec quoting and then that of the entry's
// string value. For `a$b` the first gives `"a\$b"` and the second `"a\\$b"`. An empty argument
// becomes `""`, since unquoted it would vanish from the command line.
std::string exec_quote(std::string_view arg) {
  const bool plain =
      !arg.empty() && arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`%=") == std::string_view::npos;
  if (plain) return std::string(arg);
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';  // a literal percent is doubled, outside field codes
    out += c;
  }
  out += '"';
  // Inside a desktop entry's string value a backslash itself is escaped again.
  std::string escaped;
  // Runs over the finished quoted text, so the backslashes added above are doubled too.
  for (char c : out) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// `%u` stays outside the quoted program because the launcher replaces it with the link, and a
// field code inside quotes is not expanded.
std::string desktop_entry(const std::filesystem::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Corvane\n"
         "Exec=" +
         exec_quote(program.string()) +
         " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=" +
         std::string(kSchemeMime) + ";\n";
}

std::filesystem::path applications_dir() {
  return std::filesystem::path(g_get_user_data_dir()) / "applications";
}

core::Status write_desktop_entry(const std::filesystem::path& dir,
                                 const std::filesystem::path& program) {
  auto written = local_files::replace(dir, kDesktopFileName, desktop_entry(program),
                                      local_files::Access::Shared);
  if (!written) return core::Err("register quillon links: " + written.error().cause);
  return {};
}

namespace {

using dispatch::Call;
using dispatch::entry;
using dispatch::Outcome;
using nlohmann::json;

// The kernel ends each argument with a NUL, so splitting there keeps spaces and newlines inside
// arguments. The first element is the program's own name.
std::vector<std::string> launch_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string a;
  while (std::getline(in, a, '\0')) args.push_back(a);
  return args;
}

// Reads the launch arguments afresh on each call, so asking again does not use the links up. Null,
// not an empty list, means there were none.
Outcome get_current(Call&) {
  auto links = links_in(launch_args());
  if (links.empty()) return json(nullptr);
  return json(links);
}

std::filesystem::path entry_path() {
  return applications_dir() / kDesktopFileName;
}

Outcome is_registered(Call&) {
  std::error_code ec;
  // Tells only whether the entry file exists, not whether the desktop uses it as the default; a
  // failed check counts as not registered.
  return json(std::filesystem::exists(entry_path(), ec));
}

Outcome register_scheme(Call&) {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return core::Err("register quillon links: " + ec.message());
  // `write_desktop_entry` needs an existing directory. One that is already there is no error.
  std::filesystem::create_directories(applications_dir(), ec);
  if (ec) return core::Err("register quillon links: " + ec.message());
  // Must come before the tools are started, as they refer to this file by name or scan its
  // directory.
  if (auto written = write_desktop_entry(applications_dir(), program); !written)
    return core::Err(written.error());
  // Best effort: the entry is in place even when the desktop's tools are missing.
  (void)spawn_detached(
      {"xdg-mime", "default", std::string(kDesktopFileName), std::string(kSchemeMime)});
  (void)spawn_detached({"update-desktop-database", applications_dir().string()});
  return json(nullptr);
}

Outcome unregister_scheme(Call&) {
  std::error_code ec;
  // Removing an entry that is not there sets no error, so unregistering twice succeeds.
  std::filesystem::remove(entry_path(), ec);
  if (ec) return core::Err("unregister quillon links: " + ec.message());
  (void)spawn_detached({"update-desktop-database", applications_dir().string()});
  return json(nullptr);
}

constexpr auto kDeepLinkCommands = dispatch::table(std::array{
    dispatch::sync("get_current", entry<get_current>),
    dispatch::sync("is_registered", entry<is_registered>),
    dispatch::async("register", entry<register_scheme>),
    dispatch::async("unregister", entry<unregister_scheme>),
});

}  // namespace

std::span<const dispatch::Command> deep_link_commands() {
  return kDeepLinkCommands;
}

}  // namespace builtins
