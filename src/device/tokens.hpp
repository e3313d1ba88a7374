#pragma once
// The registrations that let the workspace reach a device: its push token,
// and the tokens of the live activities it shows while an Agent works. They
// go to the tenant's workspace API on every platform; the desktop page never
// makes them, having no device that yields such tokens.
//
// No request sets a time-out of its own: each is bounded by the coordinator
// client's one-shot time-out, which keeps a stalled Cell from holding the
// page's sign-out (it stops waiting for unregistrations after 3 s anyway).
#include <cstddef>
#include <functional>
#include <string_view>

#include "coordinator/resolve.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace device {

using Session = coordinator::BaseAndToken;
// How the tenant session is found; its failure text is the command's.
using SessionSource = std::function<core::Result<Session>()>;

inline constexpr std::size_t kActivityTokenMinDigits = 16;
inline constexpr std::size_t kActivityTokenMaxDigits = 512;
inline constexpr std::size_t kActivityAgentMaxBytes = 128;

// An even number of hexadecimal digits (either case), 16 to 512 of them.
bool live_activity_token_form(std::string_view token);

// POST /me/push-tokens; the token is sent as given, `platform` always "ios".
core::Result<core::json::OrderedJson> register_push_token(const SessionSource& session,
                                                          std::string_view token,
                                                          std::string_view env,
                                                          std::string_view device_id);
// POST /me/live-activity-tokens: the Agent is checked before the session is
// looked for, the token after. An empty or non-JSON acceptance gives null.
core::Result<core::json::OrderedJson> register_live_activity_token(const SessionSource& session,
                                                                   std::string_view token,
                                                                   std::string_view agent);
// DELETE /me/live-activity-tokens/<token>; a token the service no longer
// knows (404) is gone already and gives null.
core::Result<core::json::OrderedJson> unregister_live_activity_token(const SessionSource& session,
                                                                     std::string_view token);

}  // namespace device
