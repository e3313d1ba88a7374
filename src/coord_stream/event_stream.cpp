/*
 * Keeps one server stream open, turns its bytes into JSON frames and passes them to an emit
 * callback, waiting between attempts. `run_coord_stream` calls `connect_once` for each attempt and
 * uses its verdict to choose the next wait; whether a connection was ever accepted is kept in the
 * loop and handed in by reference. `standard_deps` binds the loop to the real session store, HTTP
 * client and clock, while `frame_pacer` builds a queue that can stand between emit and the page.
 * `start` and `stop` work on the task slot in the application state.
 */
#include "coord_stream/event_stream.hpp"

#include <algorithm>
#include <mutex>

#include "app_state/app_state.hpp"
#include "coordinator/http.hpp"
#include "coordinator/resolve.hpp"
#include "core/json_text.hpp"
#include "debug_log/debug_log.hpp"
#include "signals/aggregator.hpp"

namespace coord_stream {
namespace {

using nlohmann::json;

// What the callbacks of one connection leave behind for the verdict after `send`. No `status`
// means that no response head came; `since` is set only together with `accepted`.
struct Pass {
  std::optional<long> status;
  bool accepted = false;
  bool delivered = false;
  Clock::time_point since;
};

// One connection. True when it worked well enough to reset the back-off.
bool connect_once(const LoopDeps& d, const std::string& global_token, bool& connected_before,
                  const core::CancellationToken& cancel) {
  std::string base = d.coordinator_base;
  std::string bearer = global_token;
  // Base and bearer are replaced together, so a tenant's bearer goes with that tenant's base and
  // the global token with the coordinator's.
  if (auto tenant = d.cached_tenant ? d.cached_tenant(global_token) : std::nullopt) {
    base = tenant->base;
    bearer = tenant->bearer;
  }
  auto request = net::Request::get(base + std::string(kStreamPath));
  request.bearer(bearer);
  request.stream(d.stall);
  request.cancel = cancel;

  FrameParser parser(d.max_frame_bytes);
  Pass pass;
  // Both callbacks hold references to `parser`, `pass` and other locals, so they may run only
  // while this function does. The reconnect frame is emitted from the head, which puts it ahead of
  // the frames that the chunks bring.
  request.on_head = [&](long status, const net::ResponseHeaders&) {
    pass.status = status;
    if (status < 200 || status > 299 || cancel.is_cancelled()) return false;
    pass.accepted = true;
    pass.since = d.now();
    if (connected_before) d.emit(json{{"type", "coord.reconnected"}});
    connected_before = true;
    return true;
  };
  request.on_chunk = [&](std::string_view chunk) {
    if (!pass.accepted) return false;
    // Frames completed before an overflow still go out: a chunk with one whole frame and then an
    // oversized line delivers the frame, and only then does the check below stop the transfer.
    for (auto& frame : parser.feed(chunk)) {
      if (cancel.is_cancelled()) return false;
      d.emit(frame);
      pass.delivered = true;
    }
    return !parser.overflowed();
  };
  auto answer = d.send(request);
  if (cancel.is_cancelled()) return false;  // an abort is silent
  // The failure is judged by how far the pass got, not by `answer`: without a status no head
  // arrived, and a status without `accepted` lies outside 200 to 299, because cancellation has
  // already returned above.
  if (!pass.status) {
    d.report(kConnectFailed, json{{"reason", "unreachable"}});
    return false;
  }
  if (!pass.accepted) {
    d.report(kConnectFailed, json{{"http_status", *pass.status}});
    return false;
  }
  // Overflow is asked first because `on_chunk` itself ends the transfer then, and an error in
  // `answer` would hide that cause. A stream that ends between frames without an error reports
  // nothing.
  if (parser.overflowed())
    d.report(kDropped, json{{"reason", "frame_too_large"}});
  else if (!answer)
    d.report(kDropped, json{{"reason", "chunk_error"}});
  else if (parser.unfinished())
    d.report(kDropped, json{{"reason", "truncated_frame"}});
  // Without a frame, a connection closed after 29 s returns false and one closed after 30 s true.
  // The reconnect frame does not count as delivered, since only `on_chunk` sets that flag.
  return pass.delivered || d.now() - pass.since >= kSteadyConnection;
}

}  // namespace

// The key is the type followed by the JSON text of each identifying member, one per line, such as
// room.presence, "r1", "u2". Dumping keeps the number 7 and the string "7" apart.
std::optional<std::string> latest_state_key(const json& frame) {
  if (!frame.is_object()) return std::nullopt;
  auto type = frame.find("type");
  if (type == frame.end() || !type->is_string()) return std::nullopt;
  // A null member counts as absent, so such a frame gets no key and is not merged with others that
  // lack the same member.
  auto member = [&](const char* name) -> const json* {
    auto it = frame.find(name);
    return it == frame.end() || it->is_null() ? nullptr : &*it;
  };
  if (*type == "agent.presence") {
    const json* agent = member("agent");
    if (!agent) return std::nullopt;
    return "agent.presence\n" + core::json::dump(*agent);
  }
  if (*type == "room.presence") {
    const json* room = member("room_id");
    const json* user = member("user_id");
    if (!room || !user) return std::nullopt;
    return "room.presence\n" + core::json::dump(*room) + "\n" + core::json::dump(*user);
  }
  return std::nullopt;
}

FramePacer frame_pacer(std::function<void(const json&)> page, FramePacer::Schedule schedule,
                       runtime::PaceBounds bounds) {
  FramePacer::Rules rules;
  rules.key = latest_state_key;
  rules.size = [](const json& frame) { return core::json::dump(frame).size(); };
  return FramePacer(
      std::move(rules), [page = std::move(page)](json frame) { page(frame); }, std::move(schedule),
      bounds);
}

LoopDeps standard_deps(std::string coordinator_base, std::filesystem::path config_dir,
                       std::function<void(const nlohmann::json&)> emit) {
  LoopDeps d;
  d.coordinator_base = coordinator_base;
  d.global_token = [base = coordinator_base] { return coordinator::load_session(base); };
  // Only a route chosen for this coordinator: a route cached for another
  // one must not receive this coordinator's token.
  d.cached_tenant = [base = coordinator_base, dir = std::move(config_dir)](const std::string& t) {
    return coordinator::cached_session_for_base(base, t, dir);
  };
  d.send = [](const net::Request& r) { return coordinator::http().send(r); };
  d.emit = std::move(emit);
  d.report = [](std::string_view code, const nlohmann::json& attrs) {
    signals::report_detailed(code, signals::Severity::warning, std::nullopt, {}, attrs);
  };
  d.now = [] { return Clock::now(); };
  d.sleep = [](std::chrono::seconds s, const core::CancellationToken& c) { return c.wait_for(s); };
  return d;
}

void run_coord_stream(const LoopDeps& d, const core::CancellationToken& cancel) {
  // The loop's end is a debug line: the one sign that no connection can
  // come after it, which a wait for silence could never give.
  struct Ended {
    ~Ended() { debug_log::note("coordinator stream stopped"); }
  } ended;
  debug_log::note("coordinator stream started");
  std::chrono::seconds backoff{1};
  bool connected_before = false;
  while (!cancel.is_cancelled()) {
    bool worked = false;
    // Without a token the pass counts as not worked, so the wait grows here too and a new session
    // may be noticed only after up to 30 s.
    if (auto token = d.global_token()) worked = connect_once(d, *token, connected_before, cancel);
    if (cancel.is_cancelled()) return;
    // Passes that keep failing are followed by waits of 1, 2, 4, 8, 16, 30 and 30 s. The reset
    // comes before the sleep, so a working connection that ends is followed by a wait of 1 s.
    if (worked) backoff = std::chrono::seconds(1);
    if (d.sleep(backoff, cancel)) return;
    backoff = std::min(backoff * 2, kMaxBackoff);
  }
}

core::Status start(app_state::AppState& state, const Prepare& prepare, runtime::Runtime& runtime) {
  return state.start_coord_stream([&]() -> core::Result<runtime::TaskHandle> {
    // An error from `prepare` returns from the callback here, before anything is spawned.
    auto task = QTRY(prepare());
    return runtime.spawn(std::move(task));
  });
}

void stop(app_state::AppState& state) {
  state.stop_coord_stream();
}

}  // namespace coord_stream
