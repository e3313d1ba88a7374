#pragma once
// The coordinator event stream: one long-lived GET of "/stream" whose frames
// go to every window as `coord://stream`, reconnected forever with a
// back-off, and the slot in the application state that holds its task.
//
// The loop reads the session anew on every pass: the cached tenant route
// when one is usable for this coordinator, else the coordinator itself with
// the global token. With no stored session it only waits. Every failure is a
// signal, never something shown.
//
// Back-off: 1 s doubling to 30 s. A connection puts it back to 1 s only when
// it delivered a frame or stayed open for 30 s, so a server that accepts and
// closes at once is not asked again every second. After every accepted
// connection but a loop's first, a frame {"type":"coord.reconnected"} goes
// out before anything that connection delivers.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "coord_stream/frame_parser.hpp"
#include "coordinator/sessions.hpp"
#include "core/cancel.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"
#include "runtime/paced_queue.hpp"
#include "runtime/runtime.hpp"

namespace app_state {
class AppState;
}

namespace coord_stream {

inline constexpr std::string_view kEvent = "coord://stream";
inline constexpr std::string_view kStreamPath = "/stream?features=desktop_jump_v1";
inline constexpr std::string_view kConnectFailed = "client.stream.connect_failed";
inline constexpr std::string_view kDropped = "client.stream.dropped";
inline constexpr std::chrono::seconds kMaxBackoff{30};
// A connection that lasted this long counts as a working one.
inline constexpr std::chrono::seconds kSteadyConnection{30};
// The coordinator keeps an idle stream alive well within this; a stream
// silent for longer is taken as dead and opened again.
inline constexpr std::chrono::milliseconds kStall{90000};

using Clock = std::chrono::steady_clock;

// Everything the loop touches, so tests can run it on a clock of their own.
struct LoopDeps {
  std::string coordinator_base;
  std::function<std::optional<std::string>()> global_token;
  std::function<std::optional<coordinator::TenantSession>(const std::string& global_token)>
      cached_tenant;
  std::function<core::Result<net::Response>(const net::Request&)> send;
  std::function<void(const nlohmann::json& frame)> emit;
  std::function<void(std::string_view code, const nlohmann::json& attrs)> report;
  std::function<Clock::time_point()> now;
  // Waits `d`; true when cancelled first.
  std::function<bool(std::chrono::seconds d, const core::CancellationToken&)> sleep;
  std::chrono::milliseconds stall = kStall;
  std::size_t max_frame_bytes = kMaxFrameBytes;
};

// The program's own: the vault, coordinator.json in `config_dir`, the shared
// coordinator client, warning signals and real time.
LoopDeps standard_deps(std::string coordinator_base, std::filesystem::path config_dir,
                       std::function<void(const nlohmann::json&)> emit);

// Runs until `cancel` fires; never returns otherwise.
void run_coord_stream(const LoopDeps& deps, const core::CancellationToken& cancel);

// Frames on their way to the page, paced (runtime::PacedQueue).
using FramePacer = runtime::PacedQueue<nlohmann::json>;

// The key of a frame that states something of which only the newest counts:
// an agent's presence ("agent.presence" by `agent`), a user's presence in a
// room ("room.presence" by `room_id` and `user_id`). None for every other
// frame, each of which matters.
std::optional<std::string> latest_state_key(const nlohmann::json& frame);

// Paces the loop's frames to `page`: presence frames keyed as above, every
// other frame kept one by one in order. A flood of frames is handed over at
// most once per frame interval, and a reader faster than the page waits.
FramePacer frame_pacer(std::function<void(const nlohmann::json&)> page,
                       FramePacer::Schedule schedule, runtime::PaceBounds bounds = {});

// What a start needs before it spawns: the loop to run, or the error text
// that refuses the start.
using Prepare = std::function<core::Result<runtime::Task>()>;

// Starts the loop unless one is started already. Checking, spawning and
// storing happen under the slot's lock, and `stop` takes the same lock, so
// starts racing each other and a sign-out leave at most one loop running,
// never one nobody holds.
core::Status start(app_state::AppState& state, const Prepare& prepare,
                   runtime::Runtime& runtime = runtime::Runtime::global());
// Aborts the running loop, if any, and lets the next start begin a new one.
void stop(app_state::AppState& state);

}  // namespace coord_stream
