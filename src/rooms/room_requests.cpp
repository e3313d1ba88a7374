/*
 * Turns each room operation into one HTTP request to the coordinator and returns its JSON answer
 * or an error. The functions differ only in the method, path segments, query and body they put
 * into a coordinator::Request; they then pass it to `request`, which adds the rule for dot ids and
 * runs it. Nothing is kept between calls, so session and ids come in with each one. Bodies are
 * built as nlohmann::json, which sorts keys, while answers come back as ordered JSON. The catch-up
 * alone replaces the mapper that reads the answer.
 */
#include "rooms/room_requests.hpp"

#include <nlohmann/json.hpp>
#include <utility>

namespace rooms {

using coordinator::PathTexts;
using coordinator::Query;
using coordinator::Segments;

namespace {

// Set on the five meeting-session requests at the end; the other requests leave `texts` at its
// default.
constexpr auto kSessionTexts = PathTexts::coordinator;

// Starts from an explicit array because a default nlohmann::json is null: an empty list must go
// out as [], not null.
nlohmann::json text_list(const Texts& values) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& v : values) out.push_back(v);
  return out;
}

// The four state changes of a room: POST {} to its path's last word.
core::Result<Json> room_change(const Session& s, std::string_view room, std::string_view word,
                               std::string_view phrase) {
  // The phrase doubles as the label. The body is an explicit empty object, since a default json
  // value would be written as null instead of {}. For room "r1" and word "pause" the path is
  // rooms/r1/pause.
  return request(s, {.method = "POST",
                     .to = Segments{"rooms", room, word},
                     .body = nlohmann::json::object(),
                     .phrase = phrase,
                     .label = phrase});
}

// No summary service, or none for this room: nothing to show, no error.
core::Result<Json> catchup_or_null(const net::Response& answer, std::string_view label) {
  // This must come before the success check below, which would hand these two statuses to the
  // ordinary reading of room answers and lose the null.
  if (answer.status == 404 || answer.status == 405) return Json(nullptr);
  if (!answer.success()) return coordinator::room_json(answer, label);
  // A failed read is returned as an error, while a read that yields no document, or one that is
  // not an object, becomes null.
  auto doc = QTRY(coordinator::read_body_capped(answer.body));
  if (!doc || !doc->is_object()) return Json(nullptr);
  // Only the presence and type of `bullets` are checked. An empty array passes, so {"bullets": []}
  // is handed back as it is, not turned into null.
  auto bullets = doc->find("bullets");
  if (bullets == doc->end() || !bullets->is_array()) return Json(nullptr);
  // The whole document goes back, with whatever other members it has beside `bullets`.
  return std::move(*doc);
}

}  // namespace

// Every request built here passes through this function, also those of `room_change`. It takes `r`
// by value and overwrites its `dots`, so a caller cannot choose a laxer setting. A new room
// function that called coordinator::run directly would skip the check on ids.
core::Result<Json> request(const Session& s, coordinator::Request r) {
  r.dots = coordinator::DotSegments::decoded_too;
  return coordinator::run(s, r);
}

core::Result<Json> list_rooms(const Session& s, bool include_archived) {
  Query q;
  // The parameter is sent only when archived rooms are wanted; otherwise the query stays empty
  // rather than carrying a "0".
  if (include_archived) q.emplace_back("include_archived", "1");
  return request(
      s,
      {.to = Segments{"rooms"}, .query = std::move(q), .phrase = "list rooms", .label = "/rooms"});
}

// Title and agents are sent as given, without trimming or a check for empty ones; no agents gives
// "agents": [].
core::Result<Json> create_room(const Session& s, std::string_view title, const Texts& agents) {
  return request(
      s, {.method = "POST",
          .to = Segments{"rooms"},
          .body = nlohmann::json{{"agents", text_list(agents)}, {"title", std::string(title)}},
          .phrase = "create room",
          .label = "POST /rooms"});
}

core::Result<Json> get_room(const Session& s, std::string_view room) {
  // Asks for the room without its messages, which `get_room_messages` reads in pages.
  return request(s, {.to = Segments{"rooms", room},
                     .query = {{"include_messages", "false"}},
                     .phrase = "get room",
                     .label = "get room"});
}

core::Result<Json> rename_room(const Session& s, std::string_view room, std::string_view title) {
  return request(s, {.method = "PATCH",
                     .to = Segments{"rooms", room},
                     .body = nlohmann::json{{"title", std::string(title)}},
                     .phrase = "rename room",
                     .label = "rename room"});
}

// Shares method and path with `hard_delete_room`; the absence of the `hard` query is all that
// makes this a close.
core::Result<Json> close_room(const Session& s, std::string_view room) {
  return request(s, {.method = "DELETE",
                     .to = Segments{"rooms", room},
                     .empty_length = true,
                     .phrase = "close room",
                     .label = "close room"});
}

// The `hard=1` query is the whole difference from `close_room`: without it this call would send
// the same request as a close.
core::Result<Json> hard_delete_room(const Session& s, std::string_view room) {
  return request(s, {.method = "DELETE",
                     .to = Segments{"rooms", room},
                     .query = {{"hard", "1"}},
                     .empty_length = true,
                     .phrase = "delete room",
                     .label = "delete room"});
}

core::Result<Json> archive_room(const Session& s, std::string_view room) {
  return room_change(s, room, "archive", "archive room");
}
core::Result<Json> unarchive_room(const Session& s, std::string_view room) {
  return room_change(s, room, "unarchive", "unarchive room");
}
core::Result<Json> pause_room(const Session& s, std::string_view room) {
  return room_change(s, room, "pause", "pause room");
}
core::Result<Json> unpause_room(const Session& s, std::string_view room) {
  return room_change(s, room, "unpause", "unpause room");
}

// Both lists are always present in the body. Adding one agent "a" sends {"add": ["a"], "remove":
// []}.
core::Result<Json> edit_room_members(const Session& s, std::string_view room, const Texts& add,
                                     const Texts& remove) {
  return request(s, {.method = "POST",
                     .to = Segments{"rooms", room, "members"},
                     .body = nlohmann::json{{"add", text_list(add)}, {"remove", text_list(remove)}},
                     .phrase = "edit room members",
                     .label = "edit room members"});
}

core::Result<Json> post_room_message(const Session& s, std::string_view room,
                                     std::string_view text) {
  return request(s, {.method = "POST",
                     .to = Segments{"rooms", room, "message"},
                     .body = nlohmann::json{{"text", std::string(text)}},
                     .phrase = "post room message",
                     .label = "post room message"});
}

core::Result<Json> get_room_messages(const Session& s, std::string_view room,
                                     std::optional<std::int64_t> before,
                                     std::optional<std::uint32_t> limit) {
  Query q;
  // `before` is left out when there is none, whereas `limit` is always sent. With neither given
  // the query is limit=50; with 1200 and 20 it is before=1200 and limit=20. An explicit limit of 0
  // stays 0, as the default replaces only a missing value.
  if (before) q.emplace_back("before", std::to_string(*before));
  q.emplace_back("limit", std::to_string(limit.value_or(50)));
  return request(s, {.to = Segments{"rooms", room, "messages"},
                     .query = std::move(q),
                     .phrase = "get room messages",
                     .label = "get room messages"});
}

core::Result<Json> cancel_room_turn(const Session& s, std::string_view room, std::uint64_t turn,
                                    std::string_view speaker) {
  // Path segments are text, so the turn number is written in decimal first: turn 7 of room "r1"
  // gives rooms/r1/turns/7/cancel.
  const std::string number = std::to_string(turn);
  // The speaker is always sent, an empty one too.
  return request(s, {.method = "POST",
                     .to = Segments{"rooms", room, "turns", number, "cancel"},
                     .body = nlohmann::json{{"speaker_id", std::string(speaker)}},
                     .phrase = "stop room turn",
                     .label = "stop room turn"});
}

core::Result<Json> get_room_scene(const Session& s, std::string_view room) {
  return request(
      s, {.to = Segments{"rooms", room, "scene"}, .phrase = "get Plenara", .label = "get Plenara"});
}

// As with messages, the default stands in only for a missing limit; a given 0 is sent as 0.
core::Result<Json> get_room_decisions(const Session& s, std::string_view room,
                                      std::optional<std::uint32_t> limit) {
  return request(s, {.to = Segments{"rooms", room, "decisions"},
                     .query = {{"limit", std::to_string(limit.value_or(20))}},
                     .phrase = "get room decisions",
                     .label = "get room decisions"});
}

core::Result<Json> update_room_obligation(const Session& s, std::string_view room,
                                          std::string_view obligation, const ObligationUpdate& u) {
  // All four keys are always sent. A missing assignee or reason becomes an empty string, so the
  // coordinator cannot tell it from one given as empty. A missing version becomes null, which
  // stays distinct from version 0. Both branches of the conditional are wrapped in json because a
  // number and nullptr have no common type.
  nlohmann::json body{
      {"action", u.action},
      {"assignee_id", u.assignee_id.value_or("")},
      {"expected_version",
       u.expected_version ? nlohmann::json(*u.expected_version) : nlohmann::json(nullptr)},
      {"reason", u.reason.value_or("")},
  };
  return request(s, {.method = "POST",
                     .to = Segments{"rooms", room, "contract", "obligations", obligation},
                     .body = std::move(body),
                     .phrase = "update Room obligation",
                     .label = "update Room obligation"});
}

// The answer goes through `catchup_or_null`, so a successful result may hold null and callers must
// check for it before reading `bullets`. `since` is sent as given, negative values included.
core::Result<Json> room_catchup(const Session& s, std::string_view room, std::int64_t since) {
  return request(s, {.to = Segments{"rooms", room, "catchup"},
                     .query = {{"since", std::to_string(since)}},
                     .phrase = "room catch-up",
                     .label = "room catch-up",
                     .map = catchup_or_null});
}

core::Result<Json> list_room_sessions(const Session& s, std::string_view room) {
  return request(s, {.to = Segments{"rooms", room, "sessions"},
                     .phrase = "list room sessions",
                     .label = "list room sessions",
                     .texts = kSessionTexts});
}

core::Result<Json> get_room_session_capabilities(const Session& s, std::string_view room) {
  return request(s, {.to = Segments{"rooms", room, "session-capabilities"},
                     .phrase = "get room session capabilities",
                     .label = "get room session capabilities",
                     .texts = kSessionTexts});
}

core::Result<Json> create_room_session(const Session& s, std::string_view room,
                                       const SessionStart& st) {
  // Consent, recording and transcript modes are constants here, and SessionStart has no field that
  // could change them. The designated agent is null when none is given; the other texts are sent
  // even when empty.
  nlohmann::json body{
      {"consent_state", "required"},
      {"designated_agent_id",
       st.designated_agent_id ? nlohmann::json(*st.designated_agent_id) : nlohmann::json(nullptr)},
      {"dial_in_uri", st.dial_in_uri},
      {"join_uri", st.join_uri},
      {"mode", st.mode},
      {"provider", st.provider},
      {"recording_mode", "off"},
      {"title", st.title},
      {"transcript_mode", "verbatim"},
  };
  return request(s, {.method = "POST",
                     .to = Segments{"rooms", room, "sessions"},
                     .body = std::move(body),
                     .phrase = "create room session",
                     .label = "create room session",
                     .texts = kSessionTexts});
}

core::Result<Json> approve_room_session_capture(const Session& s, std::string_view room,
                                                std::string_view session,
                                                std::string_view event_uid) {
  // The doubled braces around the evidence matter: nlohmann reads a list of name and value pairs
  // as an object, while a single pair of braces would give the array ["confirmed_in_corvane",
  // true]. The event id is the caller's and is passed on unchanged.
  nlohmann::json body{{"event_kind", "organizer_approved"},
                      {"event_uid", std::string(event_uid)},
                      {"evidence", {{"confirmed_in_corvane", true}}}};
  return request(s, {.method = "POST",
                     .to = Segments{"rooms", room, "sessions", session, "consent-events"},
                     .body = std::move(body),
                     .phrase = "approve room session capture",
                     .label = "approve room session capture",
                     .texts = kSessionTexts});
}

core::Result<Json> end_room_session(const Session& s, std::string_view room,
                                    std::string_view session) {
  // Unlike the room state changes, which POST an empty object, this POST sets no body and marks
  // the empty length instead.
  return request(s, {.method = "POST",
                     .to = Segments{"rooms", room, "sessions", session, "end"},
                     .empty_length = true,
                     .phrase = "end room session",
                     .label = "end room session",
                     .texts = kSessionTexts});
}

}  // namespace rooms
