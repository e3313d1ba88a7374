/*
 * Derives the configuration directory from the application's identifier; the overload for a call
 * first checks that the call has an application.
 */
#include "app_dirs/app_dirs.hpp"

#include <string>

#include "dispatch/call.hpp"
#include "paths/paths.hpp"
#include "shell/app.hpp"

namespace app_dirs {

core::Result<std::filesystem::path> config_dir(const shell::App& app) {
  return paths::config_dir(app.config().app_id);
}

core::Result<std::filesystem::path> config_dir(const dispatch::Call& call) {
  if (!call.app) return core::Err(std::string(kNoApplication));
  return config_dir(*call.app);
}

}  // namespace app_dirs
