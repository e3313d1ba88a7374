#pragma once
// The per-user configuration directory of the application a command was
// called through. A call that came through no application fails rather than
// guess a directory: every command finds its files the same way.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace dispatch {
struct Call;
}
namespace shell {
class App;
}

namespace app_dirs {

inline constexpr std::string_view kNoApplication = "config dir: no application";

// The application's configuration directory (not created).
core::Result<std::filesystem::path> config_dir(const shell::App& app);
// That of the call's application, or `kNoApplication`.
core::Result<std::filesystem::path> config_dir(const dispatch::Call& call);

}  // namespace app_dirs
