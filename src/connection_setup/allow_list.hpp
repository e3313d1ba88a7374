#pragma once
// What the page may ask the coordinator for during a connection setup, and
// the setup record it reports with the user's presence. The page drives a
// setup through the native side one request at a time; only the paths and
// methods below are forwarded, everything else is refused before a request.
#include <nlohmann/json.hpp>
#include <string_view>

namespace connection_setup {

// One of the 17 outside services an agent can be connected to.
bool provider(std::string_view name);
// One of the 5 workplace services (meeting and chat workspaces).
bool service(std::string_view name);
// An agent's name as it stands in a setup path: 1 to 200 bytes of ASCII
// letters, digits, "_" and "-" (a digit may come first).
bool agent(std::string_view name);

// Whether a request of `method` ("GET" or "POST", exactly) on `path` (with
// its query, if any) may be forwarded.
bool allowed(std::string_view path, std::string_view method);

// True for null (no setup under way) or a complete setup record: exactly the
// members provider, kind, mode, paused, screen_connected, human_controlling,
// window_id and interaction_seq, each of its own type and values.
bool validate_presence(const nlohmann::json& value);

}  // namespace connection_setup
