#pragma once
// Paints each window and its web view in the background of the page's theme
// from the very first frame, so a dark theme never opens as a light window
// with a white flash while the page loads. The page reports its theme's
// background whenever it applies a theme (native code cannot read the page's
// storage); the colour is kept in the configuration directory for the next
// start.
#include <optional>
#include <string>

#include "core/result.hpp"

namespace shell {

class App;
class Window;

namespace background {

// UI thread, while the window is created and before it is shown: paints the
// window and its web view in the stored colour, or in the system's light or
// dark colour when none is stored. The first call starts reading the stored
// colour off the UI thread; windows created before it arrives are painted
// when it does, long before their first frame.
void prepare(App& app, Window& window);

// Any thread but the UI thread (it writes a file): the page's theme now has
// the background `colour` ("#rrggbb"), or follows the system when none.
// Stores it for the next start and repaints the window `label`.
core::Status remember(App& app, const std::string& label, const std::optional<std::string>& colour);

}  // namespace background
}  // namespace shell
