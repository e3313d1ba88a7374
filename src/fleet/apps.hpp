#pragma once
// An agent's small web apps: listing them, minting the short-lived token an
// app page is shown with, and deleting one. Every call asks the agent again;
// nothing is kept here.
#include <string>
#include <string_view>

#include "app_state/app_state.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"

namespace fleet {

inline constexpr std::size_t kMaxSlugBytes = 48;
inline constexpr std::string_view kNoAppToken = "apps token: no token in response";

// 1 to 48 bytes of a-z, 0-9 and "-".
bool valid_slug(std::string_view slug);

// "<label>: HTTP <status>", the bare number (the page reads it after "HTTP ").
std::string app_http_error(std::string_view label, long status);

enum class AppRequest { mint, remove };

// One app request with the agent's credentials, sent on the coordinator's
// shared client (no gateway routing, no device headers). The connection is
// locked only to read the bearer; after a 401 on a client-credentials
// connection the token is refreshed and the request made once more.
core::Result<net::Response> app_gateway_request(app_state::AgentSession& session,
                                                std::string_view url, std::string_view label,
                                                AppRequest kind);

// The agent's answer body, unread (the page parses it).
core::Result<std::string> list_apps(app_state::AppState& state, std::string_view agent_id);
// The agent's token answer with `url` set to the app page of that token.
core::Result<core::json::OrderedJson> app_token(app_state::AppState& state,
                                                std::string_view agent_id, std::string_view slug);
core::Status delete_app(app_state::AppState& state, std::string_view agent_id,
                        std::string_view slug);

}  // namespace fleet
