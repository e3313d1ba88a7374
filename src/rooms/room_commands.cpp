/*
 * Binds the page's room commands to the room requests and starts the coordinator event stream.
 * Apart from the stream start, each entry opens a session through the shared helper and makes one
 * request call, with grouped arguments first gathered into a struct. The stream start instead
 * hands over a factory that checks the sign-in and builds a background task, whose frames pass
 * through a pacer and reach the page as events. A static table ties the names and argument keys to
 * the entries.
 */
#include "rooms/room_commands.hpp"

#include "app_dirs/app_dirs.hpp"
#include "app_dirs/coord_session.hpp"
#include "app_state/of_call.hpp"
#include "coord_stream/event_stream.hpp"
#include "coordinator/base.hpp"
#include "coordinator/resolve.hpp"
#include "coordinator/sessions.hpp"
#include "dispatch/params.hpp"
#include "rooms/room_requests.hpp"
#include "shell/app.hpp"
#include "shell/ui_thread.hpp"

namespace rooms {
namespace {

using app_dirs::with_session;
using dispatch::Call;
using dispatch::Outcome;
using std::optional;
using std::string;

namespace entries {

// Needs both the application and its state, and reports each absence with its own text. Success
// returns null, since the frames themselves arrive later as events and not as the result of this
// call.
Outcome start_coord_stream(Call& call) {
  if (!call.app) return core::Err(string("coordinator stream: no application"));
  const auto state = QTRY(app_state::required(call, "coordinator stream: no application state"));
  // Copied out as a plain pointer so that the lambdas below hold no reference to the call, which
  // may be gone by the time a frame arrives. The application itself must outlive the stream.
  shell::App* app = call.app;
  // The task is built inside the factory, so a missing directory, base or sign-in comes back as an
  // error from it and no task is made.
  auto started = coord_stream::start(*state, [app]() -> core::Result<runtime::Task> {
    auto dir = QTRY(app_dirs::config_dir(*app));
    auto base = QTRY(coordinator::coordinator_base(dir));
    // Only the existence of a session is tested and the loaded one is not kept; the task gets the
    // base and the directory instead.
    if (!coordinator::load_session(base)) return core::Err(string(coordinator::kNotSignedIn));
    // The pacer is given two things: how to deliver a frame, which is to emit it under the
    // stream's event name, and a way to post delayed work to the UI thread.
    auto pacer = coord_stream::frame_pacer(
        [app](const nlohmann::json& frame) { app->emit(string(coord_stream::kEvent), frame); },
        shell::post_to_ui_after);
    // The pacer is captured by value because this scope ends before the stream does. The frame
    // callback owns it, the dependencies own the callback, and the task below owns the
    // dependencies, so all of them live as long as the task.
    auto deps = coord_stream::standard_deps(
        base, dir, [pacer](const nlohmann::json& frame) { pacer.push(frame); });
    // The stream runs inside the task and is handed its cancellation token, which is how it learns
    // that it should end.
    return runtime::Task([deps = std::move(deps)](const core::CancellationToken& cancel) {
      coord_stream::run_coord_stream(deps, cancel);
    });
  });
  if (!started) return core::Err(std::move(started).error());
  return nlohmann::json(nullptr);
}

Outcome list_rooms(Call& c, optional<bool> archived) {
  // A call that does not say whether to include archived rooms gets the list without them.
  return with_session(c, [&](auto& s) { return rooms::list_rooms(s, archived.value_or(false)); });
}
Outcome create_room(Call& c, string title, Texts agents) {
  return with_session(c, [&](auto& s) { return rooms::create_room(s, title, agents); });
}
Outcome get_room(Call& c, string room) {
  return with_session(c, [&](auto& s) { return rooms::get_room(s, room); });
}
Outcome rename_room(Call& c, string room, string title) {
  return with_session(c, [&](auto& s) { return rooms::rename_room(s, room, title); });
}
Outcome close_room(Call& c, string room) {
  return with_session(c, [&](auto& s) { return rooms::close_room(s, room); });
}
Outcome hard_delete_room(Call& c, string room) {
  return with_session(c, [&](auto& s) { return rooms::hard_delete_room(s, room); });
}
Outcome archive_room(Call& c, string room) {
  return with_session(c, [&](auto& s) { return rooms::archive_room(s, room); });
}
Outcome unarchive_room(Call& c, string room) {
  return with_session(c, [&](auto& s) { return rooms::unarchive_room(s, room); });
}
Outcome pause_room(Call& c, string room) {
  return with_session(c, [&](auto& s) { return rooms::pause_room(s, room); });
}
Outcome unpause_room(Call& c, string room) {
  return with_session(c, [&](auto& s) { return rooms::unpause_room(s, room); });
}
Outcome edit_room_members(Call& c, string room, Texts add, Texts remove) {
  // Both lists have the same type, so add must stay ahead of remove here and in the table;
  // swapped, the code would compile and remove the members meant to be added.
  return with_session(c, [&](auto& s) { return rooms::edit_room_members(s, room, add, remove); });
}
Outcome post_room_message(Call& c, string room, string text) {
  return with_session(c, [&](auto& s) { return rooms::post_room_message(s, room, text); });
}
// Both limits stay optional down to the request, so an absent value can be told from 0. Neither is
// range-checked here beyond what its type can hold.
Outcome get_room_messages(Call& c, string room, optional<std::int64_t> before,
                          optional<std::uint32_t> limit) {
  return with_session(c, [&](auto& s) { return rooms::get_room_messages(s, room, before, limit); });
}
Outcome cancel_room_turn(Call& c, string room, std::uint64_t turn, string speaker) {
  return with_session(c, [&](auto& s) { return rooms::cancel_room_turn(s, room, turn, speaker); });
}
Outcome get_room_scene(Call& c, string room) {
  return with_session(c, [&](auto& s) { return rooms::get_room_scene(s, room); });
}
Outcome get_room_decisions(Call& c, string room, optional<std::uint32_t> limit) {
  return with_session(c, [&](auto& s) { return rooms::get_room_decisions(s, room, limit); });
}
Outcome update_room_obligation(Call& c, string room, string obligation, string action,
                               optional<std::uint64_t> expected_version, optional<string> reason,
                               optional<string> assignee_id) {
  // Filled by position in field order: action, expected version, reason, assignee. The room and
  // the obligation stay outside the struct and are passed on their own.
  ObligationUpdate u{std::move(action), expected_version, std::move(reason),
                     std::move(assignee_id)};
  return with_session(
      c, [&](auto& s) { return rooms::update_room_obligation(s, room, obligation, u); });
}
// Unlike the optional position of get_room_messages, this one is required, and its signed type
// lets a negative value through to the request.
Outcome room_catchup(Call& c, string room, std::int64_t since) {
  return with_session(c, [&](auto& s) { return rooms::room_catchup(s, room, since); });
}
Outcome list_room_sessions(Call& c, string room) {
  return with_session(c, [&](auto& s) { return rooms::list_room_sessions(s, room); });
}
Outcome get_room_session_capabilities(Call& c, string room) {
  return with_session(c, [&](auto& s) { return rooms::get_room_session_capabilities(s, room); });
}
Outcome create_room_session(Call& c, string room, string provider, string mode, string title,
                            string join_uri, string dial_in_uri, optional<string> designated) {
  // Six fields filled by position, all of them texts, so the order here must follow the struct:
  // the compiler would not notice a join address swapped with a dial-in one. Only the designated
  // agent may be absent.
  SessionStart st{std::move(provider), std::move(mode),        std::move(title),
                  std::move(join_uri), std::move(dial_in_uri), std::move(designated)};
  return with_session(c, [&](auto& s) { return rooms::create_room_session(s, room, st); });
}
Outcome approve_room_session_capture(Call& c, string room, string session_id, string event_uid) {
  return with_session(c, [&](auto& s) {
    return rooms::approve_room_session_capture(s, room, session_id, event_uid);
  });
}
Outcome end_room_session(Call& c, string room, string session_id) {
  return with_session(c, [&](auto& s) { return rooms::end_room_session(s, room, session_id); });
}

}  // namespace entries
}  // namespace

std::span<const dispatch::Command> commands() {
  using namespace dispatch;
  // Each reader must agree with its parameter in position and type, for instance u64 for the turn
  // and opt_u32 for a limit. The keys are the page's own and can differ from the parameter names:
  // turnSeq fills turn, and designatedAgentId fills designated. The stream start has no readers
  // because it takes nothing but the call.
  static constexpr auto kTable = table(std::array{
      async("start_coord_stream", entry<entries::start_coord_stream>),
      async("list_rooms", entry<entries::list_rooms, opt_flag<"includeArchived">>),
      async("create_room", entry<entries::create_room, text<"title">, texts<"agents">>),
      async("get_room", entry<entries::get_room, text<"roomId">>),
      async("rename_room", entry<entries::rename_room, text<"roomId">, text<"title">>),
      async("close_room", entry<entries::close_room, text<"roomId">>),
      async("hard_delete_room", entry<entries::hard_delete_room, text<"roomId">>),
      async("archive_room", entry<entries::archive_room, text<"roomId">>),
      async("unarchive_room", entry<entries::unarchive_room, text<"roomId">>),
      async("pause_room", entry<entries::pause_room, text<"roomId">>),
      async("unpause_room", entry<entries::unpause_room, text<"roomId">>),
      async("edit_room_members",
            entry<entries::edit_room_members, text<"roomId">, texts<"add">, texts<"remove">>),
      async("post_room_message", entry<entries::post_room_message, text<"roomId">, text<"text">>),
      async("get_room_messages",
            entry<entries::get_room_messages, text<"roomId">, opt_i64<"before">, opt_u32<"limit">>),
      async("cancel_room_turn",
            entry<entries::cancel_room_turn, text<"roomId">, u64<"turnSeq">, text<"speakerId">>),
      async("get_room_scene", entry<entries::get_room_scene, text<"roomId">>),
      async("get_room_decisions",
            entry<entries::get_room_decisions, text<"roomId">, opt_u32<"limit">>),
      async("update_room_obligation",
            entry<entries::update_room_obligation, text<"roomId">, text<"obligationId">,
                  text<"action">, opt_u64<"expectedVersion">, opt_text<"reason">,
                  opt_text<"assigneeId">>),
      async("room_catchup", entry<entries::room_catchup, text<"roomId">, i64<"since">>),
      async("list_room_sessions", entry<entries::list_room_sessions, text<"roomId">>),
      async("get_room_session_capabilities",
            entry<entries::get_room_session_capabilities, text<"roomId">>),
      async(
          "create_room_session",
          entry<entries::create_room_session, text<"roomId">, text<"provider">, text<"mode">,
                text<"title">, text<"joinUri">, text<"dialInUri">, opt_text<"designatedAgentId">>),
      async("approve_room_session_capture",
            entry<entries::approve_room_session_capture, text<"roomId">, text<"sessionId">,
                  text<"eventUid">>),
      async("end_room_session",
            entry<entries::end_room_session, text<"roomId">, text<"sessionId">>),
  });
  // The span points into static storage and so can be kept by the caller.
  return kTable;
}

}  // namespace rooms
