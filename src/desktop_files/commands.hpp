#pragma once
// The IPC entries of dropped and received files: the manifest and slices of
// a window's drop, the folders and chunks of a remote drop, the drag-out of
// its finished files, and the page's lines of the files log.
#include <span>

#include "dispatch/command.hpp"

namespace desktop_files {

std::span<const dispatch::Command> commands();

}  // namespace desktop_files
