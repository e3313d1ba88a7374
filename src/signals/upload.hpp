#pragma once
// Delivery of signals: the spool writer, the upload of one batch to the
// coordinator (POST {base}/v1/signals) and the loop that schedules uploads
// with back-off.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/cancel.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"

namespace signals {

using Seconds = std::chrono::seconds;
using Duration = std::chrono::nanoseconds;

struct Destination {
  std::string base;   // tenant (or coordinator) base URL
  std::string token;  // bearer presented there
};

// The neighbours that find where to upload. The coordinator client replaces
// the defaults (`default_destination_sources`) once it exists.
struct DestinationSources {
  // The effective coordinator base, or why it cannot be found.
  std::function<core::Result<std::string>()> coordinator_base;
  // The stored global session of a base.
  std::function<std::optional<std::string>(const std::string& base)> load_session;
  // The tenant session (routed base and bearer), or why it cannot be had.
  std::function<core::Result<Destination>()> tenant_session;
  // The `selectedKind` of the route cached in coordinator.json; none when the
  // configuration, the settings or the route are missing.
  std::function<std::optional<std::string>()> cached_route_kind;
};

// The stored coordinator settings for the base and the cached route, the vault
// for the global session, and the cached route's tenant session (the network
// refresh belongs to the coordinator client and is not made here).
DestinationSources default_destination_sources();

// The tenant session when it resolves; otherwise the coordinator base with
// the global session when the cached route is a legacy monolith; else none.
std::optional<Destination> destination(const DestinationSources& sources);

using DestinationFn = std::function<std::optional<Destination>()>;
// Where uploads go for the rest of the process (the seam for the coordinator
// client and for tests); unset, `destination(default_destination_sources())`.
void set_destination(DestinationFn fn);
std::optional<Destination> destination();

struct FlushOutcome {
  enum class Kind { Empty, NoDestination, Accepted, RetryAfter, Failed };
  Kind kind = Kind::Empty;
  bool more = false;  // Accepted: the aggregator still holds something
  Seconds delay{0};   // RetryAfter
  bool operator==(const FlushOutcome&) const = default;
};

// One upload attempt of the current batch (after the start-up load).
FlushOutcome flush_once(const DestinationFn& destination, const net::HttpClient& http,
                        const std::optional<core::CancellationToken>& cancel = std::nullopt);
// With the process destination and the shared coordinator client.
FlushOutcome flush_once();

// The delay of a 429 answer: Retry-After in whole seconds, 1 to 3600, 60 when unusable.
Seconds retry_after(const net::ResponseHeaders& headers);

// `d` plus a random whole number of seconds from 0 to 15.
Duration jittered(Duration d);

// The schedule after each attempt: back-off doubles per consecutive failure
// from 60 s up to 30 minutes; 429 waits as told and keeps the count.
class Schedule {
 public:
  using Jitter = std::function<Duration(Duration)>;
  explicit Schedule(Jitter jitter) : jitter_(std::move(jitter)) {}
  Duration after(const FlushOutcome& outcome);
  std::uint32_t failures() const { return failures_; }

 private:
  Jitter jitter_;
  std::uint32_t failures_ = 0;
};

// Writes the spool when the aggregator changed; a failed write keeps it dirty.
// Waits for the start-up load first, so the previous run's file is never
// replaced before it was read.
void persist_if_dirty();

// The start-up load of the previous run's spool and panic record, which runs
// on the upload task's thread: `begin_startup_load` before that thread
// starts, `run_startup_load` on it. Until the load has returned, uploads and
// spool writes elsewhere wait for it; without a start-up they never wait.
void begin_startup_load();
void run_startup_load(const std::function<void()>& load);
void wait_for_startup_load();

struct LoopDeps {
  std::function<std::chrono::steady_clock::time_point()> now;
  // Sleeps; true when the loop is to end instead.
  std::function<bool(Duration)> sleep;
  Schedule::Jitter jitter;
  std::function<FlushOutcome()> flush;
  // Per tick: takes a pending panic record.
  std::function<void()> take_panic;
  std::function<void()> persist;
};

// The upload task: every 5 s takes a pending panic and writes the spool;
// uploads when due. Returns only when `sleep` reports the end.
void flush_loop(const LoopDeps& deps);
// The process upload task's dependencies: real clocks, the given token.
LoopDeps default_loop_deps(const core::CancellationToken& cancel);

}  // namespace signals
