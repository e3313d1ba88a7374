/*
 * Builds the workspace requests for presence, typing, live turns, the focus scene and archived
 * threads, and hands each to the shared request function with a path, a query or body, and the
 * wording for its errors. Most writes go through one small posting helper, while reads and the
 * delete describe their request directly. Functions keep nothing between calls; the session passed
 * in supplies what is needed to reach the coordinator.
 */
#include "rooms/live_requests.hpp"

#include <utility>
#include <vector>

#include "connection_setup/allow_list.hpp"
#include "coordinator/answers.hpp"
#include "net/status_text.hpp"

namespace rooms {
namespace {

using coordinator::Query;
using coordinator::Segments;

// Keeps an absent value in the body as an explicit null, so the key is always sent. An empty text
// stays an empty text.
nlohmann::json or_null(const Text& t) {
  return t ? nlohmann::json(*t) : nlohmann::json(nullptr);
}

// Only an absent id is replaced; an empty text counts as given and is sent as it is.
std::string device_or_default(const Text& device) {
  return device ? *device : std::string(kDefaultDeviceId);
}

// Every refused status reads the same, whatever the body says.
core::Result<Json> live_turns(const net::Response& answer, std::string_view label) {
  // The status is tested before the body is parsed, so a refusal with an unreadable body still
  // reports its status and not a decode error.
  if (!answer.success())
    return core::Err(std::string(label) + " returned " + net::status_text(answer.status));
  auto doc = coordinator::read_body(answer.body);
  if (!doc) return core::Err("chat live turns decode: " + std::string(coordinator::kDecodeError));
  return std::move(*doc);
}

// Presence, typing and thread requests post a sorted body to a path of theirs.
core::Result<Json> post(const Session& s, Segments path, nlohmann::json body,
                        std::string_view phrase) {
  return request(s, {.method = "POST",
                     .to = std::move(path),
                     .body = std::move(body),
                     .phrase = phrase,
                     .label = phrase});
}

}  // namespace

core::Result<Json> room_presence(const Session& s, std::string_view room, bool focused,
                                 const Text& device) {
  return post(s, {"rooms", room, "presence"},
              {{"device_id", device_or_default(device)}, {"focused", focused}}, "room presence");
}

core::Result<Json> room_typing(const Session& s, std::string_view room, bool typing,
                               const Text& device) {
  return post(s, {"rooms", room, "typing"},
              {{"device_id", device_or_default(device)}, {"typing", typing}}, "room typing");
}

core::Status check_setup(const MyPresence& p) {
  const bool has_setup = p.setup && !p.setup->is_null();
  if (!has_setup) return {};
  // For agent and context only presence is tested, not content. A setup that is valid in itself is
  // still refused when either is absent.
  if (!connection_setup::validate_presence(*p.setup) || !p.agent || !p.context)
    return core::Err(std::string(kInvalidSetup));
  return {};
}

core::Result<Json> me_presence(const Session& s, const MyPresence& p) {
  // The command entry has made this check already; it is repeated here so that a direct caller
  // cannot post a bad setup either.
  QTRY_VOID(check_setup(p));
  // All seven keys are sent each time, with null for what is absent. A setup of none becomes null
  // here, which is why the check treats the two alike.
  nlohmann::json body{{"agent", or_null(p.agent)},       {"context_id", or_null(p.context)},
                      {"device_id", p.device},           {"focused", p.focused},
                      {"platform", or_null(p.platform)}, {"setup", p.setup.value_or(nullptr)},
                      {"view", or_null(p.view)}};
  return post(s, {"me", "presence"}, std::move(body), "me presence");
}

core::Result<Json> me_typing(const Session& s, std::string_view device, std::string_view agent,
                             bool typing, const Text& context) {
  nlohmann::json body{{"agent", std::string(agent)},
                      {"context_id", or_null(context)},
                      {"device_id", std::string(device)},
                      {"typing", typing}};
  return post(s, {"me", "typing"}, std::move(body), "me typing");
}

core::Result<Json> chat_live_turns(const Session& s, const Text& agent) {
  Query q;
  // Without an agent the query stays empty, which asks for the turns of every agent.
  if (agent) q.emplace_back("agent", *agent);
  // The map replaces the usual reading of the answer for this request only, and the label is the
  // text its status errors start with.
  return request(s, {.to = Segments{"me", "chat", "live"},
                     .query = std::move(q),
                     .phrase = "chat live turns",
                     .label = "/me/chat/live",
                     .map = live_turns});
}

core::Result<Json> get_focus_scene(const Session& s, std::string_view agent, const Text& context) {
  Query q{{"agent", std::string(agent)}};
  // An empty context is left out just like an absent one, so the request then names the agent
  // alone.
  if (context && !context->empty()) q.emplace_back("context_id", *context);
  return request(s, {.to = Segments{"me", "chat", "scene"},
                     .query = std::move(q),
                     .phrase = "get Focus scene",
                     .label = "get Focus scene"});
}

core::Result<Json> list_archived_threads(const Session& s, const Text& agent) {
  Query q;
  if (agent) q.emplace_back("agent", *agent);
  return request(s, {.to = Segments{"me", "archived-threads"},
                     .query = std::move(q),
                     .phrase = "list archived threads",
                     .label = "/me/archived-threads"});
}

core::Result<Json> archive_thread(const Session& s, std::string_view agent,
                                  std::string_view session) {
  return post(s, {"me", "archived-threads"},
              {{"agent", std::string(agent)}, {"session_id", std::string(session)}},
              "archive thread");
}

core::Result<Json> unarchive_thread(const Session& s, std::string_view agent,
                                    std::string_view session) {
  // Undoes archive_thread on the same path, but the agent and session id go in the query because
  // this request has no body. The empty_length flag asks for an explicit zero length in its place.
  return request(s, {.method = "DELETE",
                     .to = Segments{"me", "archived-threads"},
                     .query = {{"agent", std::string(agent)}, {"session_id", std::string(session)}},
                     .empty_length = true,
                     .phrase = "unarchive thread",
                     .label = "unarchive thread"});
}

}  // namespace rooms
