#pragma once
// Channels that deliver to the web view that made the call.
#include <string>

#include "dispatch/call.hpp"

namespace dispatch {

// Binds channels to the web view now in the window `label` (UI thread). A
// message reaches that web view only while it still exists and shows one of
// the program's own pages; a new web view under the same label, or the same
// one navigated elsewhere, gets nothing. Frames inside the page never see it:
// it is handed to the top document's `window.__QUILLON__.channel(id, message)`.
ChannelOpener web_channel_opener(shell::App& app, const std::string& label);

}  // namespace dispatch
