/*
 * Builds the workspace requests that register and unregister device tokens and sends them on the
 * session the caller's source finds. A session failure is passed back through `QTRY` before any
 * request is made. The registrations use `coordinator::run` and name the function that maps the
 * answer, while unregistering uses `send` so that it can look at the status first. Live-activity
 * tokens must pass a form check; a push token does not go through it.
 */
#include "device/tokens.hpp"

#include <algorithm>

#include "coordinator/request.hpp"
#include "core/text.hpp"

namespace device {
namespace {

using Body = core::json::Json;  // written with sorted keys

constexpr std::string_view kInvalidToken = "invalid Live Activity token";
constexpr std::string_view kActivityLabel = "live activity token";

bool hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// An even count means whole bytes: 16 digits pass, 17 and 514 do not. As only hexadecimal digits
// get through, a token placed in the DELETE path cannot contain a slash.
bool live_activity_token_form(std::string_view token) {
  return token.size() >= kActivityTokenMinDigits && token.size() <= kActivityTokenMaxDigits &&
         token.size() % 2 == 0 && std::all_of(token.begin(), token.end(), hex_digit);
}

core::Result<core::json::OrderedJson> register_push_token(const SessionSource& session,
                                                          std::string_view token,
                                                          std::string_view env,
                                                          std::string_view device_id) {
  const Session s = QTRY(session());
  // The values are copied into owned strings, so the body does not depend on the caller's views.
  Body body = {{"device_id", std::string(device_id)},
               {"env", std::string(env)},
               {"platform", "ios"},
               {"token", std::string(token)}};
  return coordinator::run(s, {.method = "POST",
                              .to = coordinator::PastedPath{"/me/push-tokens"},
                              .body = std::move(body),
                              .phrase = "push token register",
                              .label = "push token register",
                              .map = coordinator::room_json});
}

core::Result<core::json::OrderedJson> register_live_activity_token(const SessionSource& session,
                                                                   std::string_view token,
                                                                   std::string_view agent) {
  // The limit applies after trimming and counts bytes: 130 bytes with two spaces at each end leave
  // 126 and pass. The trimmed name is also what is sent.
  const std::string_view name = core::text::trim_white_space(agent);
  if (name.empty() || name.size() > kActivityAgentMaxBytes) return core::Err("Missing Agent");
  // The order of the checks decides which failure is reported: with no session and a malformed
  // token, the caller gets the session's failure.
  const Session s = QTRY(session());
  if (!live_activity_token_form(token)) return core::Err(std::string(kInvalidToken));
  Body body = {{"agent", std::string(name)}, {"env", "prod"}, {"token", std::string(token)}};
  return coordinator::run(s, {.method = "POST",
                              .to = coordinator::PastedPath{"/me/live-activity-tokens"},
                              .body = std::move(body),
                              .phrase = kActivityLabel,
                              .label = kActivityLabel,
                              .map = coordinator::accepted_json});
}

core::Result<core::json::OrderedJson> unregister_live_activity_token(const SessionSource& session,
                                                                     std::string_view token) {
  // Looked up before the token is checked, so here too a missing session is reported ahead of a
  // malformed token.
  const Session s = QTRY(session());
  if (!live_activity_token_form(token)) return core::Err(std::string(kInvalidToken));
  const coordinator::Request request{
      .method = "DELETE",
      .to = coordinator::Segments{"me", "live-activity-tokens", token},
      .phrase = kActivityLabel,
      .label = kActivityLabel,
      .map = coordinator::accepted_json};
  const net::Response answer = QTRY(coordinator::send(s, request));
  // Tested before `accepted_json` sees the answer, so unregistering the same token again is not a
  // failure.
  if (answer.status == 404) return core::json::OrderedJson(nullptr);
  return coordinator::accepted_json(answer, kActivityLabel);
}

}  // namespace device
