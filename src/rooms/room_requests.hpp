#pragma once
// The workspace requests behind the room commands: each goes on the one
// coordinator road (coordinator/request) to the room's path under the tenant
// base (ids as single escaped segments) with the tenant bearer, and hands
// the coordinator's JSON back as it came. JSON bodies are written with
// sorted keys.
//
// An id that is a dot segment, or would become one once a server decodes
// it ("%2e", ".%2E" and the like), is refused before anything is sent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coordinator/request.hpp"
#include "coordinator/resolve.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace rooms {

using Session = coordinator::BaseAndToken;
using Json = core::json::OrderedJson;
using Texts = std::vector<std::string>;

// A request of this area on the coordinator road: the rule above for dot
// ids added, the answer read by the request's mapper.
core::Result<Json> request(const Session& s, coordinator::Request r);

// Directory.
core::Result<Json> list_rooms(const Session& s, bool include_archived);
core::Result<Json> create_room(const Session& s, std::string_view title, const Texts& agents);
core::Result<Json> get_room(const Session& s, std::string_view room);
core::Result<Json> rename_room(const Session& s, std::string_view room, std::string_view title);
core::Result<Json> close_room(const Session& s, std::string_view room);
core::Result<Json> hard_delete_room(const Session& s, std::string_view room);

// Archive, pause and membership.
core::Result<Json> archive_room(const Session& s, std::string_view room);
core::Result<Json> unarchive_room(const Session& s, std::string_view room);
core::Result<Json> pause_room(const Session& s, std::string_view room);
core::Result<Json> unpause_room(const Session& s, std::string_view room);
core::Result<Json> edit_room_members(const Session& s, std::string_view room, const Texts& add,
                                     const Texts& remove);

// Messages and turns. `limit` is 50 when none.
core::Result<Json> post_room_message(const Session& s, std::string_view room,
                                     std::string_view text);
core::Result<Json> get_room_messages(const Session& s, std::string_view room,
                                     std::optional<std::int64_t> before,
                                     std::optional<std::uint32_t> limit);
core::Result<Json> cancel_room_turn(const Session& s, std::string_view room, std::uint64_t turn,
                                    std::string_view speaker);

// Scene, decisions, obligations and catch-up. Decisions' `limit` is 20 when
// none. The catch-up is null where there is no summary to show: a 404 or
// 405, a body that is not JSON, or a value without a `bullets` array.
core::Result<Json> get_room_scene(const Session& s, std::string_view room);
core::Result<Json> get_room_decisions(const Session& s, std::string_view room,
                                      std::optional<std::uint32_t> limit);
struct ObligationUpdate {
  std::string action;
  std::optional<std::uint64_t> expected_version;
  std::optional<std::string> reason;
  std::optional<std::string> assignee_id;
};
core::Result<Json> update_room_obligation(const Session& s, std::string_view room,
                                          std::string_view obligation,
                                          const ObligationUpdate& update);
core::Result<Json> room_catchup(const Session& s, std::string_view room, std::int64_t since);

// Meeting sessions. A session is always asked to start with consent
// required, verbatim transcripts and recording off.
core::Result<Json> list_room_sessions(const Session& s, std::string_view room);
core::Result<Json> get_room_session_capabilities(const Session& s, std::string_view room);
struct SessionStart {
  std::string provider, mode, title, join_uri, dial_in_uri;
  std::optional<std::string> designated_agent_id;
};
core::Result<Json> create_room_session(const Session& s, std::string_view room,
                                       const SessionStart& start);
core::Result<Json> approve_room_session_capture(const Session& s, std::string_view room,
                                                std::string_view session,
                                                std::string_view event_uid);
core::Result<Json> end_room_session(const Session& s, std::string_view room,
                                    std::string_view session);

}  // namespace rooms
