#pragma once
// Handing URLs and files to the desktop: `xdg-open` started with an argument
// vector (never through a shell), and the file manager over D-Bus.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace builtins {

// The argument vector that opens `target`: the opener program (or `with`)
// and the target as one argument, unchanged. A target that begins with "-"
// is a relative path here and gets "./" so no program reads it as an option.
std::vector<std::string> open_argv(std::string_view target, const std::optional<std::string>& with,
                                   bool is_path);

// Starts the program of `argv` (searched on PATH) without waiting for it.
core::Status spawn_detached(const std::vector<std::string>& argv);

// Whether the opener's scope lets `url` (with `with`) be opened from the
// window `label`: the refusal text otherwise.
core::Status check_open_url(std::string_view label, std::string_view url,
                            const std::optional<std::string>& with);

}  // namespace builtins
