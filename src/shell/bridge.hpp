#pragma once
// The script-message road: the page's commands travel as script messages
// with a reply, the cheapest road WebKit has. The message handler lives in an
// isolated script world of its own where only the bridge script (bridge.js)
// runs, so no page script and no frame of another origin can reach it. UI
// thread only.
#include <string>

#include "shell/app.hpp"
#include "shell/ipc.hpp"

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace shell {

inline constexpr const char* kBridgeWorld = "quillon-bridge";
inline constexpr const char* kBridgeHandler = "quillon";

// The bridge script, embedded from bridge.js when the program is built.
extern const char kBridgeScript[];

// Installs the bridge and its message handler in the content manager of
// window `w`'s web view, before the view exists.
void install_bridge(WebKitUserContentManager* ucm, Window& w);

// The answer as the bridge hands it to the page: the status with the JSON
// value, or with the raw bytes in Base64.
std::string bridge_answer(const Reply& r);

}  // namespace shell
