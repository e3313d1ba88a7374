#include "rooms/room_requests.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "coordinator/answers.hpp"
#include "coordinator/http.hpp"
#include "coordinator/urls.hpp"
#include "rooms/request_spec.hpp"

namespace rooms::request {

core::Result<std::string> target(const Session& s, const Spec& spec) {
  const bool coordinator_texts = spec.builder == Builder::coordinator_url;
  for (auto segment : spec.segments)
    if (dot_segment(segment))
      return core::Err(std::string(coordinator_texts
                                       ? "coordinator URL cannot hold the path segment \""
                                       : "coordinator url cannot take the path segment \"") +
                       std::string(segment) + "\"");
  auto u = coordinator_texts ? coordinator::coordinator_url(s.base, spec.segments)
                             : coordinator::segment_url(s.base, spec.segments);
  if (!u) return core::Err(std::move(u).error());
  for (const auto& [k, v] : spec.query) u->append_query_pair(k, v);
  return u->href();
}

namespace {

core::Result<net::Response> send(const Session& s, const Spec& spec, const std::string& url) {
  net::Request request;
  request.method = spec.method;
  request.url = url;
  request.bearer(s.token);
  if (spec.body) request.json(spec.body->dump());
  if (spec.empty_length) request.header("Content-Length", "0");
  auto answer = coordinator::send(std::move(request));
  if (!answer) return core::Err(std::string(spec.phrase) + ": " + answer.error());
  return answer;
}

}  // namespace

core::Result<net::Response> send(const Session& s, const Spec& spec) {
  auto url = QTRY(target(s, spec));
  return send(s, spec, url);
}

core::Result<Json> run(const Session& s, const Spec& spec) {
  auto answer = QTRY(send(s, spec));
  return coordinator::room_json(answer, spec.label);
}

}  // namespace rooms::request

namespace rooms {

using request::Builder;
using request::Query;
using request::run;
using request::Spec;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

nlohmann::json texts(const Texts& values) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& v : values) out.push_back(v);
  return out;
}

// The four state changes of a room: POST {} to its path's last word.
core::Result<Json> room_change(const Session& s, std::string_view room, std::string_view word,
                               std::string_view phrase) {
  return run(s,
             {"POST", {"rooms", room, word}, {}, nlohmann::json::object(), false, phrase, phrase});
}

}  // namespace

bool dot_segment(std::string_view id) {
  const std::string l = lower(id);
  return l == "." || l == ".." || l == "%2e" || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

core::Result<Json> list_rooms(const Session& s, bool include_archived) {
  Query q;
  if (include_archived) q.emplace_back("include_archived", "1");
  return run(s, {"GET", {"rooms"}, std::move(q), std::nullopt, false, "list rooms", "/rooms"});
}

core::Result<Json> create_room(const Session& s, std::string_view title, const Texts& agents) {
  nlohmann::json body{{"agents", texts(agents)}, {"title", std::string(title)}};
  return run(s, {"POST", {"rooms"}, {}, std::move(body), false, "create room", "POST /rooms"});
}

core::Result<Json> get_room(const Session& s, std::string_view room) {
  return run(s, {"GET",
                 {"rooms", room},
                 {{"include_messages", "false"}},
                 std::nullopt,
                 false,
                 "get room",
                 "get room"});
}

core::Result<Json> rename_room(const Session& s, std::string_view room, std::string_view title) {
  nlohmann::json body{{"title", std::string(title)}};
  return run(s,
             {"PATCH", {"rooms", room}, {}, std::move(body), false, "rename room", "rename room"});
}

core::Result<Json> close_room(const Session& s, std::string_view room) {
  return run(s, {"DELETE", {"rooms", room}, {}, std::nullopt, true, "close room", "close room"});
}

core::Result<Json> hard_delete_room(const Session& s, std::string_view room) {
  return run(s, {"DELETE",
                 {"rooms", room},
                 {{"hard", "1"}},
                 std::nullopt,
                 true,
                 "delete room",
                 "delete room"});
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

core::Result<Json> edit_room_members(const Session& s, std::string_view room, const Texts& add,
                                     const Texts& remove) {
  nlohmann::json body{{"add", texts(add)}, {"remove", texts(remove)}};
  return run(s, {"POST",
                 {"rooms", room, "members"},
                 {},
                 std::move(body),
                 false,
                 "edit room members",
                 "edit room members"});
}

core::Result<Json> post_room_message(const Session& s, std::string_view room,
                                     std::string_view text) {
  nlohmann::json body{{"text", std::string(text)}};
  return run(s, {"POST",
                 {"rooms", room, "message"},
                 {},
                 std::move(body),
                 false,
                 "post room message",
                 "post room message"});
}

core::Result<Json> get_room_messages(const Session& s, std::string_view room,
                                     std::optional<std::int64_t> before,
                                     std::optional<std::uint32_t> limit) {
  Query q;
  if (before) q.emplace_back("before", std::to_string(*before));
  q.emplace_back("limit", std::to_string(limit.value_or(50)));
  return run(s, {"GET",
                 {"rooms", room, "messages"},
                 std::move(q),
                 std::nullopt,
                 false,
                 "get room messages",
                 "get room messages"});
}

core::Result<Json> cancel_room_turn(const Session& s, std::string_view room, std::uint64_t turn,
                                    std::string_view speaker) {
  const Spec spec{"POST",           {"rooms", room}, {}, std::nullopt, false,
                  "stop room turn", "stop room turn"};
  QTRY(target(s, spec));  // the id check, before anything is built
  auto built = QTRY(coordinator::room_turn_cancel_request(s.base, room, turn, speaker));
  auto request = net::Request::post(built.url);
  request.bearer(s.token).json(built.body.dump());
  auto answer = coordinator::send(std::move(request));
  if (!answer) return core::Err(std::string(spec.phrase) + ": " + answer.error());
  return coordinator::room_json(*answer, spec.label);
}

core::Result<Json> get_room_scene(const Session& s, std::string_view room) {
  return run(
      s, {"GET", {"rooms", room, "scene"}, {}, std::nullopt, false, "get Plenara", "get Plenara"});
}

core::Result<Json> get_room_decisions(const Session& s, std::string_view room,
                                      std::optional<std::uint32_t> limit) {
  return run(s, {"GET",
                 {"rooms", room, "decisions"},
                 {{"limit", std::to_string(limit.value_or(20))}},
                 std::nullopt,
                 false,
                 "get room decisions",
                 "get room decisions"});
}

core::Result<Json> update_room_obligation(const Session& s, std::string_view room,
                                          std::string_view obligation, const ObligationUpdate& u) {
  nlohmann::json body{
      {"action", u.action},
      {"assignee_id", u.assignee_id.value_or("")},
      {"expected_version",
       u.expected_version ? nlohmann::json(*u.expected_version) : nlohmann::json(nullptr)},
      {"reason", u.reason.value_or("")},
  };
  return run(s, {"POST",
                 {"rooms", room, "contract", "obligations", obligation},
                 {},
                 std::move(body),
                 false,
                 "update Room obligation",
                 "update Room obligation"});
}

core::Result<Json> room_catchup(const Session& s, std::string_view room, std::int64_t since) {
  const Spec spec{"GET",
                  {"rooms", room, "catchup"},
                  {{"since", std::to_string(since)}},
                  std::nullopt,
                  false,
                  "room catch-up",
                  "room catch-up"};
  auto answer = QTRY(request::send(s, spec));
  // No summary service, or none for this room: nothing to show, no error.
  if (answer.status == 404 || answer.status == 405) return Json(nullptr);
  if (!answer.success()) return coordinator::room_json(answer, spec.label);
  auto doc = Json::parse(answer.body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Json(nullptr);
  auto bullets = doc.find("bullets");
  if (bullets == doc.end() || !bullets->is_array()) return Json(nullptr);
  return doc;
}

core::Result<Json> list_room_sessions(const Session& s, std::string_view room) {
  return run(s, {"GET",
                 {"rooms", room, "sessions"},
                 {},
                 std::nullopt,
                 false,
                 "list room sessions",
                 "list room sessions",
                 Builder::coordinator_url});
}

core::Result<Json> get_room_session_capabilities(const Session& s, std::string_view room) {
  return run(s, {"GET",
                 {"rooms", room, "session-capabilities"},
                 {},
                 std::nullopt,
                 false,
                 "get room session capabilities",
                 "get room session capabilities",
                 Builder::coordinator_url});
}

core::Result<Json> create_room_session(const Session& s, std::string_view room,
                                       const SessionStart& st) {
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
  return run(s, {"POST",
                 {"rooms", room, "sessions"},
                 {},
                 std::move(body),
                 false,
                 "create room session",
                 "create room session",
                 Builder::coordinator_url});
}

core::Result<Json> approve_room_session_capture(const Session& s, std::string_view room,
                                                std::string_view session,
                                                std::string_view event_uid) {
  nlohmann::json body{{"event_kind", "organizer_approved"},
                      {"event_uid", std::string(event_uid)},
                      {"evidence", {{"confirmed_in_corvane", true}}}};
  return run(s, {"POST",
                 {"rooms", room, "sessions", session, "consent-events"},
                 {},
                 std::move(body),
                 false,
                 "approve room session capture",
                 "approve room session capture",
                 Builder::coordinator_url});
}

core::Result<Json> end_room_session(const Session& s, std::string_view room,
                                    std::string_view session) {
  return run(s, {"POST",
                 {"rooms", room, "sessions", session, "end"},
                 {},
                 std::nullopt,
                 true,
                 "end room session",
                 "end room session",
                 Builder::coordinator_url});
}

}  // namespace rooms
