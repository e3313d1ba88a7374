#pragma once
// How coordinator answers become results and error texts: 401 is an expired
// session, other failures the server's string `detail` or the operation's
// label, "returned" and the status ("POST /jobs returned 503 Service
// Unavailable").
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"

namespace coordinator {

inline constexpr std::string_view kSessionExpired = "session expired — sign in again";
inline constexpr std::string_view kDecodeError = "error decoding response body";

core::Result<core::json::OrderedJson> room_json(const net::Response& answer,
                                                std::string_view label);
// As `room_json`, but a 2xx answer without a JSON body gives JSON null.
core::Result<core::json::OrderedJson> accepted_json(const net::Response& answer,
                                                    std::string_view label);

// The structured failure of a desktop-viewer token request.
struct DesktopTokenError {
  std::string code;    // 1 to 64 bytes
  std::string reason;  // 1 to 256 bytes
  bool retryable = false;
  bool operator==(const DesktopTokenError&) const = default;
};
// {"code":…,"reason":…,"retryable":…}
core::json::OrderedJson to_json(const DesktopTokenError& error);
DesktopTokenError desktop_token_error(long status, std::string_view body);

// Creates a job, adds each agent as a member and starts it, one request after
// another; the first failure ends it. Gives the started job.
core::Result<core::json::OrderedJson> create_job(std::string_view base, std::string_view bearer,
                                                 std::string_view title, std::string_view kind,
                                                 std::string_view goal,
                                                 std::string_view privacy_boundary,
                                                 const std::vector<std::string>& agents);

}  // namespace coordinator
