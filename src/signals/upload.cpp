/*
 * Sends the aggregated signals to the coordinator and decides when to try next. flush_loop runs
 * the cycle through the functions in LoopDeps: it sleeps, takes a pending panic, writes the spool
 * and, when due, calls flush_once, whose outcome Schedule turns into the next wait. Flushing and
 * spool writes first wait for a start-up load that was announced, so begin_startup_load has to
 * come before the work it should hold back. The aggregator's lock is held only for short steps in
 * memory, not during the request or the file write.
 */
#include "signals/upload.hpp"

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <random>

#include "coordinator/base.hpp"
#include "coordinator/http.hpp"
#include "coordinator/resolve.hpp"
#include "coordinator/sessions.hpp"
#include "paths/paths.hpp"
#include "signals/aggregator.hpp"
#include "signals/panic.hpp"
#include "store/store.hpp"

namespace signals {
namespace {

using namespace std::chrono_literals;

// Lets a path starting with '/' be appended without doubling the slash.
std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Guards g_destination, which may be replaced while a flush is looking it up.
std::mutex g_destination_m;
DestinationFn g_destination;

const net::HttpClient& coordinator_http() {
  return coordinator::http();
}

// pending starts false, so a process that never announces a load never waits.
struct StartupLoad {
  std::mutex m;
  std::condition_variable done;
  bool pending = false;
};
StartupLoad& startup_load() {
  static StartupLoad load;
  return load;
}
// The load itself writes the spool once it has read it.
thread_local bool t_in_startup_load = false;

std::string_view trim_blank(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Each function looks its value up again when called, so a sign-in or a changed setting takes
// effect at the next flush.
DestinationSources default_destination_sources() {
  DestinationSources s;
  s.coordinator_base = [] { return coordinator::coordinator_base(); };
  s.load_session = [](const std::string& base) { return coordinator::load_session(base); };
  // Each step needs the one before it: directory, base, session token, tenant. The first failure
  // is returned.
  s.tenant_session = []() -> core::Result<Destination> {
    auto dir = paths::config_dir();
    if (!dir) return core::Err(dir.error());
    auto base = coordinator::coordinator_base(*dir);
    if (!base) return core::Err(base.error());
    auto token = coordinator::load_session(*base);
    if (!token) return core::Err("not signed in");
    auto tenant = coordinator::resolve_tenant_session(*dir, *base, *token);
    if (!tenant) return core::Err(std::move(tenant).error());
    return Destination{tenant->base, tenant->bearer};
  };
  s.cached_route_kind = []() -> std::optional<std::string> {
    auto dir = paths::config_dir();
    if (!dir) return std::nullopt;
    auto settings = store::get_coordinator(*dir);
    if (!settings || !settings->cell_route) return std::nullopt;
    return settings->cell_route->selected_kind;
  };
  return s;
}

// Without a global session there is no destination at all. The tenant's pair is preferred; the
// global pair stands in only when the cached route kind is "legacy_monolith", so under any other
// route a failed tenant lookup sends nothing.
std::optional<Destination> destination(const DestinationSources& src) {
  auto base = src.coordinator_base();
  if (!base) return std::nullopt;
  auto global = src.load_session(*base);
  if (!global) return std::nullopt;
  if (auto tenant = src.tenant_session()) return std::move(*tenant);
  auto kind = src.cached_route_kind();
  if (!kind || *kind != "legacy_monolith") return std::nullopt;
  // The global pair, read afresh as the coordinator's own lookup would.
  auto again = src.coordinator_base();
  if (!again) return std::nullopt;
  auto token = src.load_session(*again);
  if (!token) return std::nullopt;
  return Destination{*again, *token};
}

void set_destination(DestinationFn fn) {
  std::lock_guard lock(g_destination_m);
  g_destination = std::move(fn);
}

std::optional<Destination> destination() {
  DestinationFn fn;
  {
    std::lock_guard lock(g_destination_m);
    // Copied under the lock and called after it is released, so a slow lookup, or one that calls
    // set_destination, does not block on this mutex.
    fn = g_destination;
  }
  if (fn) return fn();
  return destination(default_destination_sources());
}

void begin_startup_load() {
  std::lock_guard lock(startup_load().m);
  startup_load().pending = true;
}

// The thread-local flag lets load() reach wait_for_startup_load on this thread without waiting for
// itself. pending is cleared under the mutex, so a waiter cannot miss the change between its test
// and its sleep.
void run_startup_load(const std::function<void()>& load) {
  t_in_startup_load = true;
  load();
  t_in_startup_load = false;
  {
    std::lock_guard lock(startup_load().m);
    startup_load().pending = false;
  }
  startup_load().done.notify_all();
}

void wait_for_startup_load() {
  if (t_in_startup_load) return;
  std::unique_lock lock(startup_load().m);
  startup_load().done.wait(lock, [] { return !startup_load().pending; });
}

// Makes one attempt. The batch stays unacknowledged unless the reply settles it, so any other
// ending leaves the signals to a later attempt.
FlushOutcome flush_once(const DestinationFn& find_destination, const net::HttpClient& http,
                        const std::optional<core::CancellationToken>& cancel) {
  wait_for_startup_load();
  Batch batch;
  {
    const Context* c = context();
    std::string version = c ? c->version : "0.1.0";
    std::string plat = c ? c->platform : platform();
    auto st = state::lock();
    batch = st->batch(version, plat);
  }
  if (batch.signals.empty()) return {FlushOutcome::Kind::Empty};
  // An unset function counts as having no destination.
  auto dest = find_destination ? find_destination() : std::nullopt;
  if (!dest) return {FlushOutcome::Kind::NoDestination};

  Json body = Json::object();
  Json list = Json::array();
  for (const auto& s : batch.signals) list.push_back(to_sorted_json(s));
  body["signals"] = std::move(list);

  auto request = net::Request::post(strip_trailing_slashes(dest->base) + "/v1/signals");
  request.bearer(dest->token).json(body.dump());
  request.timeout = 20s;
  request.cancel = cancel;
  // The reply's body is never read.
  request.on_chunk = [](std::string_view) { return true; };
  auto reply = http.send(request);
  if (!reply) return {FlushOutcome::Kind::Failed};
  long status = reply->status;
  if (status == 429) return {FlushOutcome::Kind::RetryAfter, false, retry_after(reply->headers)};
  // 400, 413 and 422 refuse the content itself, so these signals are acknowledged like delivered
  // ones instead of being sent again and again. Other statuses, such as 401 or 500, fall through
  // to Failed.
  if ((status >= 200 && status <= 299) || status == 400 || status == 413 || status == 422) {
    auto st = state::lock();
    st->acknowledge(batch.entries);
    return {FlushOutcome::Kind::Accepted, !st->empty()};
  }
  return {FlushOutcome::Kind::Failed};
}

FlushOutcome flush_once() {
  return flush_once([] { return destination(); }, coordinator_http());
}

// Reads a delay in whole seconds and keeps it within 1 to 3600: "120" gives 120 s, "0" gives 1 s,
// "7200" gives 3600 s. A missing or unreadable value, including the header's date form, gives 60
// s.
Seconds retry_after(const net::ResponseHeaders& headers) {
  auto value = headers.get("retry-after");
  if (!value) return 60s;
  for (unsigned char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return 60s;
  std::string_view v = trim_blank(*value);
  if (v.empty()) return 60s;
  if (v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return 60s;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 60s;
    std::uint64_t d = std::uint64_t(c - '0');
    // Tests for overflow before multiplying. 18446744073709551616 is one above the 64-bit maximum
    // and stops at its last digit, giving 60 s rather than the 3600 s cap.
    if (n > (UINT64_MAX - d) / 10) return 60s;
    n = n * 10 + d;
  }
  if (n == 0) return 1s;
  if (n > 3600) return 3600s;
  return Seconds(n);
}

// Adds 0 to 15 whole seconds and never shortens the wait, so 60 s becomes 60 to 75 s. The random
// key, drawn once per process, keeps processes that ask at the same moment from getting the same
// delay.
Duration jittered(Duration d) {
  static const std::uint64_t key = [] {
    std::random_device rd;
    return (std::uint64_t(rd()) << 32) ^ rd();
  }();
  auto ns = std::uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
  // splitmix64 of the keyed wall-clock time; its low four bits give 0..15.
  std::uint64_t z = ns ^ key;
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return d + Seconds(z & 15);
}

// Only an accepted flush resets the failure count; empty, missing-destination and retry-after
// outcomes leave it as it was.
Duration Schedule::after(const FlushOutcome& o) {
  switch (o.kind) {
    case FlushOutcome::Kind::Empty:
    case FlushOutcome::Kind::NoDestination:
      return jitter_(60s);
    case FlushOutcome::Kind::Accepted:
      failures_ = 0;
      return o.more ? Duration(2s) : jitter_(60s);
    case FlushOutcome::Kind::RetryAfter:
      return o.delay;
    case FlushOutcome::Kind::Failed: {
      // Stops at the maximum, since wrapping round would start the backoff again at 60 s.
      if (failures_ != UINT32_MAX) ++failures_;
      std::uint32_t exp = std::min<std::uint32_t>(failures_ - 1, 6);
      // Doubles from 60 s: 60, 120, 240, 480, 960, then 1920 cut to 1800. The cap is applied after
      // the jitter, so it is never exceeded.
      return std::min<Duration>(1800s, jitter_(Seconds(60) * (1u << exp)));
    }
  }
  return jitter_(60s);
}

void persist_if_dirty() {
  const Context* c = context();
  if (!c) return;
  // Must come before the state lock is taken: the load may need that lock, and waiting with it
  // held would block both.
  wait_for_startup_load();
  std::string bytes;
  {
    auto st = state::lock();
    if (!st->dirty()) return;
    // Cleared before the write, so a change made while the file is being written marks the state
    // dirty again and is not lost. A failed write sets the flag back for the next tick.
    st->set_dirty(false);
    bytes = encode_spool(st->spool());
  }
  if (!atomic_write(c->spool_path, bytes)) {
    auto st = state::lock();
    st->set_dirty(true);
  }
}

// Runs until sleep returns true. Due times are checked only after each 5 s sleep, so the 2 s wait
// after a partial upload really ends at the next tick. The second persist records what the flush
// changed.
void flush_loop(const LoopDeps& d) {
  Schedule schedule(d.jitter);
  auto next_due = d.now() + d.jitter(60s);
  for (;;) {
    if (d.sleep(5s)) return;
    d.take_panic();
    d.persist();
    if (d.now() < next_due) continue;
    FlushOutcome outcome = d.flush();
    next_due = d.now() + schedule.after(outcome);
    d.persist();
  }
}

LoopDeps default_loop_deps(const core::CancellationToken& cancel) {
  LoopDeps d;
  // A steady clock keeps due times right when the wall clock is set.
  d.now = [] { return std::chrono::steady_clock::now(); };
  d.sleep = [cancel](Duration t) { return cancel.wait_for(t); };
  d.jitter = [](Duration t) { return jittered(t); };
  // The task keeps its own handle on the client, so it never outlives it at exit.
  d.flush = [cancel, http = coordinator_http()] {
    return flush_once([] { return destination(); }, http, cancel);
  };
  d.take_panic = [] {
    // Does nothing until set_panic_path has recorded a path.
    if (auto p = panic_path()) take_pending_panic(*p);
  };
  d.persist = [] { persist_if_dirty(); };
  return d;
}

}  // namespace signals
