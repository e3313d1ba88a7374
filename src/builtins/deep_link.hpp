#pragma once
// The `quillon` address scheme on this desktop: the links the program was
// started with, and the desktop entry that makes it the scheme's handler.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace builtins {

inline constexpr std::string_view kSchemeMime = "x-scheme-handler/quillon";
inline constexpr std::string_view kDesktopFileName = "ai.corvane.quillon-handler.desktop";

// The arguments that are program links, in order.
std::vector<std::string> links_in(const std::vector<std::string>& args);

// One argument of a desktop entry's Exec key, quoted when it must be.
std::string exec_quote(std::string_view arg);

// The desktop entry that hands `quillon://` links to `program`.
std::string desktop_entry(const std::filesystem::path& program);

// $XDG_DATA_HOME/applications (or ~/.local/share/applications).
std::filesystem::path applications_dir();

// Replaces the handler's desktop entry in `dir` (which must exist) with the
// one for `program`, through the shared safe writer: a fresh temporary file
// beside it, synced and renamed, so a link or file left at any temporary
// name is never followed or written into, and the entry is whole or absent.
core::Status write_desktop_entry(const std::filesystem::path& dir,
                                 const std::filesystem::path& program);

}  // namespace builtins
