#pragma once
// Replacing the running AppImage with a verified package, and starting it.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace update {

// Writes `package` to a temporary file beside `target` with the target's
// permission bits, flushes it to disk and renames it over the target in one
// step, so a crash leaves either the old or the new file, never a torn one.
core::Status install_appimage(const std::filesystem::path& target, std::string_view package);

// Replaces this process with `executable`, passing on this process's
// arguments. Returns only when the exec failed, with the reason.
core::Status restart_executable(const std::filesystem::path& executable);

}  // namespace update
