#pragma once
// What the desktop viewer asks for over the network, never itself: room
// tokens, reports that it fell back to H.264, and its diagnostic records.
// Each has an agent form (the agent's URL with its connection's bearer) and
// a host form (the coordinator with the global session). Token failures are
// a structured `DesktopTokenError`, retryable only when the server says so.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_state/app_state.hpp"
#include "coordinator/answers.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "dispatch/command.hpp"
#include "net/http_client.hpp"

namespace viewer_tokens {

using coordinator::DesktopTokenError;
using core::json::OrderedJson;

// Where one request goes and the bearer it carries (none: no Authorization).
struct Target {
  std::string url;
  std::optional<std::string> bearer;
};

// The agent's URL without trailing "/" followed by `path`, and its bearer,
// both taken under the connection's lock, which is released before anything
// is sent; waits while a streamed turn of that agent holds it.
core::Result<Target> agent_target(app_state::AppState& state, std::string_view agent_id,
                                  std::string_view path);
// The coordinator base, "/fleet/hosts/", the escaped host id and `last`, with
// the global session as bearer.
core::Result<Target> host_target(const std::filesystem::path& config_dir, std::string_view host_id,
                                 std::string_view last);

// A token answer: any 2xx JSON value as it came, else the error record.
core::Result<OrderedJson, DesktopTokenError> desktop_token_response(const net::Response& answer);

// POSTs the token body ({"video_codecs": [...]}) and reads the answer.
core::Result<OrderedJson, DesktopTokenError> request_token(
    const core::Result<Target>& target, const std::vector<std::string>& video_codecs);

// A best-effort report: 2xx is done; otherwise "<send_phrase><cause>" or
// "<status_phrase><status>".
core::Status report(const core::Result<Target>& target, const OrderedJson& body,
                    std::string_view send_phrase, std::string_view status_phrase);

std::span<const dispatch::Command> commands();

}  // namespace viewer_tokens
