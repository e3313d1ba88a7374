#pragma once
// The window a window or web-view command acts on: the one named by its
// optional `label` argument, else the calling window.
#include <optional>
#include <string>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "shell/app.hpp"

namespace builtins {

core::Result<shell::Window*> target_window(const dispatch::Call& call,
                                           const std::optional<std::string>& label);

}  // namespace builtins
