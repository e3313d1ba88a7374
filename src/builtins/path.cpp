// The path family: file-name arithmetic for the page and the program's
// directories. Pure text work except `resolve` (current directory) and
// `resolve_directory` (the XDG rules).
#include <glib.h>

#include <cstdlib>
#include <filesystem>

#include "builtins/families.hpp"
#include "paths/paths.hpp"

namespace builtins {
namespace {

using dispatch::Call;
using dispatch::opt_text;
using dispatch::Outcome;
using dispatch::text;
using dispatch::texts;
namespace fs = std::filesystem;

// Lexically normal, "." for empty, no trailing separator except the root.
std::string tidy(const fs::path& p) {
  // `lexically_normal` folds "." and ".." as text without reading the disk, so a link in front of
  // ".." is not followed: "a/./b/../c/" becomes "a/c/", and the loop below leaves "a/c".
  std::string s = p.lexically_normal().string();
  // Only an empty input ends up here; a path that cancels itself out, such as "a/..", already
  // normalizes to ".".
  if (s.empty()) return ".";
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Tidying first lets "a/b/" answer "b"; the raw path would have an empty file name because of its
// trailing separator.
Outcome basename(Call&, std::string path, std::optional<std::string> ext) {
  std::string name = fs::path(tidy(path)).filename().string();
  // The root gives an empty name, an empty path gives "." and "../.." gives "..": none of them
  // names a file.
  if (name.empty() || name == "." || name == "..") return core::Err("path has no file name");
  if (ext && !ext->empty()) {
    // The extension may come with or without its dot: "gz" and ".gz" both turn "b.tar.gz" into
    // "b.tar".
    const std::string suffix = ext->front() == '.' ? *ext : "." + *ext;
    // The strict size test keeps a name that is nothing but the suffix: ".txt" with "txt" stays
    // ".txt" instead of becoming empty.
    if (name.size() > suffix.size() && name.ends_with(suffix))
      name.resize(name.size() - suffix.size());
  }
  return nlohmann::json(name);
}

// "/a" answers "/", while a bare "a" has no parent. The root needs its own test because
// `parent_path` of "/" is "/" again.
Outcome dirname(Call&, std::string path) {
  const fs::path p(tidy(path));
  if (!p.has_parent_path() || p == p.root_path()) return core::Err("path has no parent");
  return nlohmann::json(p.parent_path().string());
}

// Reads the path untidied, so "a.txt/" has no extension. "a.tar.gz" answers "gz"; ".profile"
// yields no extension and "a." a lone dot, and both fail the size test.
Outcome extname(Call&, std::string path) {
  const std::string ext = fs::path(path).extension().string();
  if (ext.size() < 2) return core::Err("path has no extension");
  return nlohmann::json(ext.substr(1));
}

Outcome is_absolute(Call&, std::string path) {
  return nlohmann::json(fs::path(path).is_absolute());
}

// Parts are glued as text, so an absolute part does not start over: "a" and "/b" make "a//b",
// tidied to "a/b", where `resolve` would give "/b". Empty parts add no separator, and an empty
// list answers ".".
Outcome join(Call&, std::vector<std::string> paths) {
  fs::path out;
  for (const auto& p : paths) out += (out.empty() || p.empty() ? "" : "/") + p;
  return nlohmann::json(tidy(out));
}

Outcome normalize(Call&, std::string path) {
  return nlohmann::json(tidy(path));
}

Outcome resolve(Call&, std::vector<std::string> paths) {
  std::error_code ec;
  fs::path out = fs::current_path(ec);
  if (ec) return core::Err("resolve path: " + ec.message());
  for (const auto& p : paths) out /= p;  // an absolute part replaces what came before
  return nlohmann::json(tidy(out));
}

core::Result<fs::path> directory(std::string_view name) {
  auto user = [name](GUserDirectory d) -> core::Result<fs::path> {
    // GLib answers null for a user directory that is not configured; a path must not be built from
    // null, so it becomes an error here.
    const char* dir = g_get_user_special_dir(d);
    if (!dir) return core::Err("the " + std::string(name) + " directory is not set");
    return fs::path(dir);
  };
  if (name == "appConfig") return paths::config_dir();
  if (name == "appData" || name == "appLocalData") return paths::data_dir();
  if (name == "appCache") return paths::cache_dir();
  if (name == "appLog") return paths::log_dir();
  if (name == "config") return fs::path(g_get_user_config_dir());
  if (name == "data" || name == "localData") return fs::path(g_get_user_data_dir());
  if (name == "cache") return fs::path(g_get_user_cache_dir());
  if (name == "home") return fs::path(g_get_home_dir());
  if (name == "temp") return fs::path(g_get_tmp_dir());
  if (name == "runtime") return fs::path(g_get_user_runtime_dir());
  if (name == "desktop") return user(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return user(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return user(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "audio") return user(G_USER_DIRECTORY_MUSIC);
  if (name == "picture") return user(G_USER_DIRECTORY_PICTURES);
  if (name == "video") return user(G_USER_DIRECTORY_VIDEOS);
  if (name == "public") return user(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return user(G_USER_DIRECTORY_TEMPLATES);
  return core::Err("unknown directory " + std::string(name));
}

// An absolute `path` replaces the base directory, as in `resolve`; without one the directory
// itself is answered.
Outcome resolve_directory(Call&, std::string name, std::optional<std::string> path) {
  auto base = directory(name);
  if (!base) return core::Err(base.error());
  return nlohmann::json(tidy(path ? *base / *path : *base));
}

constexpr auto kPathCommands = dispatch::table(std::array{
    dispatch::sync("basename", dispatch::entry<basename, text<"path">, opt_text<"ext">>),
    dispatch::sync("dirname", dispatch::entry<dirname, text<"path">>),
    dispatch::sync("extname", dispatch::entry<extname, text<"path">>),
    dispatch::sync("is_absolute", dispatch::entry<is_absolute, text<"path">>),
    dispatch::sync("join", dispatch::entry<join, texts<"paths">>),
    dispatch::sync("normalize", dispatch::entry<normalize, text<"path">>),
    dispatch::sync("resolve", dispatch::entry<resolve, texts<"paths">>),
    dispatch::sync("resolve_directory",
                   dispatch::entry<resolve_directory, text<"directory">, opt_text<"path">>),
});

}  // namespace

std::span<const dispatch::Command> path_commands() {
  return kPathCommands;
}

}  // namespace builtins
