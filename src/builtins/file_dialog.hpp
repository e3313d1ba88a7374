#pragma once
// The native open dialog of the dialog family for the program's own
// commands: several files, parented to the calling window.
#include <string>
#include <vector>

#include "core/result.hpp"
#include "dispatch/call.hpp"

namespace builtins {

// Waits (on the calling task, never on the UI thread) for the user's choice:
// the chosen paths, empty when the dialog was cancelled or never answered.
// Fails only when the call has no window to parent the dialog to.
core::Result<std::vector<std::string>> choose_files(const dispatch::Call& call);

}  // namespace builtins
