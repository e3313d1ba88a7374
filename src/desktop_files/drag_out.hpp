#pragma once
// The native drag of received files out of a window onto the user's own
// desktop: the window becomes a drag source of `text/uri-list` for one drag,
// with a drag icon, in copy mode. UI thread only.
#include <filesystem>
#include <vector>

namespace shell {
class Window;
}

namespace desktop_files {

// Starts the drag at the pointer; false when GTK could not begin it.
bool start_drag_out(shell::Window& window, const std::vector<std::filesystem::path>& files);

}  // namespace desktop_files
