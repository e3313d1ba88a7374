/*
 * Works out the per-user directories from the environment on each call, keeping no state, so a
 * changed variable takes effect at the next call.
 */
#include "paths/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace paths {
namespace {

// A relative or empty HOME is passed over in favour of the password database. getpwuid returns
// shared storage, so its text is copied into a path at once.
core::Result<std::filesystem::path> home() {
  if (const char* h = std::getenv("HOME"); h && *h == '/') return std::filesystem::path(h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
    return std::filesystem::path(pw->pw_dir);
  return core::Err("no home directory");
}

// An XDG variable counts only when it holds an absolute path.
core::Result<std::filesystem::path> base(const char* var, const char* fallback, const char* what,
                                         std::string_view id = kAppId) {
  if (const char* v = std::getenv(var); v && *v == '/') return std::filesystem::path(v) / id;
  auto h = home();
  if (!h) return core::Err(std::string(what) + ": " + h.error());
  // With home "/home/u", fallback ".cache" and id "app" this gives "/home/u/.cache/app".
  return *h / fallback / id;
}

}  // namespace

core::Result<std::filesystem::path> config_dir() {
  return base("XDG_CONFIG_HOME", ".config", "config dir");
}
core::Result<std::filesystem::path> config_dir(std::string_view identifier) {
  return base("XDG_CONFIG_HOME", ".config", "config dir", identifier);
}
core::Result<std::filesystem::path> data_dir() {
  return base("XDG_DATA_HOME", ".local/share", "data dir");
}
core::Result<std::filesystem::path> cache_dir() {
  return base("XDG_CACHE_HOME", ".cache", "cache dir");
}
core::Result<std::filesystem::path> log_dir() {
  // Calls base rather than data_dir so that a failure is labelled "log dir".
  auto d = base("XDG_DATA_HOME", ".local/share", "log dir");
  if (!d) return d;
  return *d / "logs";
}

}  // namespace paths
