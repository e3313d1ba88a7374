#pragma once
// GTK drag-and-drop of files onto a window's web view, reported as window
// events (enter, over, leave, drop with the files' paths). WebKit already
// makes the view a drop target and still delivers the drop to the page;
// this only watches. UI thread only.
#include "shell/app.hpp"

namespace shell {

void watch_drops(Window& w);

}  // namespace shell
