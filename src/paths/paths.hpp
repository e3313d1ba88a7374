#pragma once
// Per-user directories of the program, by the XDG base-directory rules, each
// joined with the application identifier. Nothing here creates a directory.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace paths {

inline constexpr const char* kAppId = "ai.corvane.quillon";

// $XDG_CONFIG_HOME (when absolute) or ~/.config, + the identifier.
// Fails with "config dir: " and the reason when neither can be resolved.
core::Result<std::filesystem::path> config_dir();
// The same for another application identifier (the one the application
// context names).
core::Result<std::filesystem::path> config_dir(std::string_view identifier);
// $XDG_DATA_HOME or ~/.local/share, + the identifier ("data dir: …").
core::Result<std::filesystem::path> data_dir();
// $XDG_CACHE_HOME or ~/.cache, + the identifier ("cache dir: …").
core::Result<std::filesystem::path> cache_dir();
// The data directory's "logs" folder ("log dir: …").
core::Result<std::filesystem::path> log_dir();

}  // namespace paths
