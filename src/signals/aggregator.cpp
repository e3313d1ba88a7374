/*
 * Merges signals that share a key and hands them out in batches that stay stored until
 * acknowledged. Signals enter through record, directly or from a loaded spool; batch copies them
 * out with the counts it saw, and acknowledge subtracts those counts, so whatever arrived during
 * an upload remains. The class does no locking itself: code sharing the process-wide instance goes
 * through state::lock, as report_detailed does.
 */
#include "signals/aggregator.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

#include "signals/panic.hpp"

namespace signals {
namespace {

// The test comes before the addition because an unsigned sum would wrap to a small number. The
// result then stops at kMaxCount: 999999 plus 5 gives 1000000.
std::uint64_t capped_sum(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = a > std::numeric_limits<std::uint64_t>::max() - b
                          ? std::numeric_limits<std::uint64_t>::max()
                          : a + b;
  return std::min(sum, kMaxCount);
}

}  // namespace

// Only the first frame counts, and a missing error class or frame leaves its field empty between
// the separators. Version, platform and attrs are not in the key, so signals differing only in
// those merge.
std::string group_key(const Signal& s) {
  std::string key(to_string(s.component));
  key += '|';
  key += s.code;
  key += '|';
  if (s.error_class) key += *s.error_class;
  key += '|';
  if (!s.frames.empty()) {
    const Frame& f = s.frames.front();
    key += f.file + ":" + std::to_string(f.line) + ":" + f.function.value_or("");
  }
  return key;
}

void Aggregator::record(Signal signal) {
  dirty_ = true;
  std::string key = group_key(signal);
  if (auto it = groups_.find(key); it != groups_.end()) {
    Signal& g = it->second;
    g.count = capped_sum(g.count, signal.count);
    g.first_ts = std::min(g.first_ts, signal.first_ts);
    g.last_ts = std::max(g.last_ts, signal.last_ts);
    g.severity = std::max(g.severity, signal.severity);
    // The newest attrs replace the old ones whole, while a signal without a version leaves the
    // known one in place.
    g.attrs = std::move(signal.attrs);
    if (signal.version) g.version = std::move(signal.version);
    return;
  }
  // The lookup comes first, so a full table still merges known keys and only new ones fall through
  // to the counters.
  if (groups_.size() < kMaxGroups) {
    groups_.emplace(std::move(key), std::move(signal));
    return;
  }
  auto& counter = overflow_[signal.component];
  counter = capped_sum(counter, signal.count);
}

Batch Aggregator::batch(std::string_view version, std::string_view platform) const {
  Batch out;
  double t = now();
  std::optional<std::string> v, p;
  // A value that fails its check stays unset. Both go only on the overflow signals made here;
  // groups keep what they were recorded with.
  if (valid_version(version)) v = std::string(version);
  if (valid_platform(platform)) p = std::string(platform);

  for (const auto& [component, value] : overflow_) {
    if (value == 0 || out.signals.size() >= kMaxBatch) continue;
    Signal s;
    s.component = component;
    s.code = "client.signals.overflow";
    s.severity = Severity::warning;
    s.version = v;
    s.platform = p;
    s.count = std::clamp<std::uint64_t>(value, 1, kMaxCount);
    s.first_ts = s.last_ts = t;
    out.signals.push_back(std::move(s));
    out.entries.push_back(OverflowEntry{component, value});
  }

  std::vector<const std::pair<const std::string, Signal>*> order;
  for (const auto& g : groups_) order.push_back(&g);
  // Stable: equal first_ts keep the key order of the map.
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) {
    // strong_order ranks even NaN, which a plain less-than would not, and the sort needs a
    // consistent order.
    return std::strong_order(a->second.first_ts, b->second.first_ts) < 0;
  });
  for (const auto* g : order) {
    if (out.signals.size() >= kMaxBatch) break;
    out.signals.push_back(g->second);
    // The count is a snapshot that acknowledge later subtracts, as the group may grow in the
    // meantime.
    out.entries.push_back(GroupEntry{g->first, g->second.count});
  }
  return out;
}

void Aggregator::acknowledge(const std::vector<Entry>& entries) {
  for (const auto& e : entries) {
    if (const auto* g = std::get_if<GroupEntry>(&e)) {
      if (auto it = groups_.find(g->key); it != groups_.end()) {
        // A group sent with 5 and now at 8 keeps 3. Its start moves up to last_ts, since the
        // earlier span belongs to what was delivered.
        if (it->second.count > g->count) {
          it->second.count -= g->count;
          it->second.first_ts = it->second.last_ts;
        } else {
          groups_.erase(it);
        }
      }
    } else {
      const auto& o = std::get<OverflowEntry>(e);
      if (auto it = overflow_.find(o.component); it != overflow_.end()) {
        if (it->second > o.count)
          it->second -= o.count;
        else
          overflow_.erase(it);
      }
    }
    dirty_ = true;
  }
}

void Aggregator::load(Spool spool) {
  // A signal that sanitize rejects is dropped; the others merge with what is already stored and
  // mark the aggregator dirty through record.
  for (auto& s : spool.groups)
    if (auto clean = sanitize(std::move(s))) record(std::move(*clean));
  // Counters alone do not mark the aggregator dirty: the file already holds them.
  for (const auto& [component, value] : spool.overflow) {
    auto& counter = overflow_[component];
    counter = capped_sum(counter, value);
  }
}

Spool Aggregator::spool() const {
  Spool s;
  for (const auto& [k, g] : groups_) s.groups.push_back(g);
  s.overflow = overflow_;
  return s;
}

std::string encode_spool(const Spool& spool) {
  OrderedJson out = OrderedJson::object();
  OrderedJson groups = OrderedJson::array();
  for (const auto& g : spool.groups) groups.push_back(to_ordered_json(g));
  OrderedJson overflow = OrderedJson::object();
  for (const auto& [c, v] : spool.overflow) overflow[std::string(to_string(c))] = v;
  out["groups"] = std::move(groups);
  out["overflow"] = std::move(overflow);
  return out.dump();
}

// The first error rejects the whole text, so a caller gets no partial spool.
core::Result<Spool> parse_spool(std::string_view text) {
  auto root = QTRY(core::json::parse(text));
  auto rec = QTRY(core::json::Record::of(root, "struct Spool"));
  Spool spool;
  if (const auto* groups = QTRY(rec.present("groups"))) {
    const auto* list = QTRY(core::json::as_list(*groups));
    for (const auto& g : *list) spool.groups.push_back(QTRY(signal_from_node(g)));
  }
  if (const auto* overflow = QTRY(rec.present("overflow"))) {
    if (!overflow->is_object()) return core::Err(rec.invalid_type(*overflow, "a map"));
    for (const auto& m : overflow->members) {
      auto c = component_from(m.key);
      if (!c) return core::Err("unknown variant `" + m.key + "`" + core::json::at(m.key_end));
      if (spool.overflow.contains(*c))
        return core::Err("duplicate field `" + m.key + "`" + core::json::at(m.key_end));
      spool.overflow[*c] = QTRY(core::json::as_u64(m.value));
    }
  }
  return spool;
}

core::Result<Spool> read_spool_file(const std::filesystem::path& path) {
  auto text = QTRY(read_regular_file(path, kMaxSpoolBytes));
  return parse_spool(text);
}

namespace {
std::once_flag g_context_once;
std::atomic<const Context*> g_context{nullptr};
}  // namespace

bool set_context(Context c) {
  bool set = false;
  std::call_once(g_context_once, [&] {
    // Static storage keeps the pointer from context() valid after this call returns. The release
    // store pairs with the acquire load there, so a reader that sees the pointer also sees the
    // filled strings.
    static Context stored = std::move(c);
    g_context.store(&stored, std::memory_order_release);
    set = true;
  });
  return set;
}

const Context* context() {
  return g_context.load(std::memory_order_acquire);
}

std::string context_version() {
  const Context* c = context();
  return c ? c->version : std::string("0.1.0");
}

namespace state {
Locked lock() {
  // Function-local statics are initialized once even when threads race here. The mutex stays held
  // until the returned Locked is destroyed.
  static std::mutex m;
  static Aggregator aggregator;
  return Locked{std::unique_lock(m), aggregator};
}
}  // namespace state

void report_detailed(std::string_view code, Severity severity,
                     std::optional<std::string> error_class, std::vector<Frame> frames,
                     const Json& attrs) {
  double t = now();
  Signal s;
  s.component = Component::client_desktop;
  s.code = std::string(code);
  s.severity = severity;
  s.error_class = std::move(error_class);
  s.frames = std::move(frames);
  // Attrs that are not an object are ignored, and the signal is still reported.
  if (attrs.is_object())
    for (const auto& [k, v] : attrs.items()) s.attrs.emplace(k, v);
  s.version = context_version();
  s.platform = platform();
  s.count = 1;
  s.first_ts = s.last_ts = t;
  // Cleaning happens before the lock is taken, to keep the locked section short; a rejected signal
  // is dropped silently.
  auto clean = sanitize(std::move(s));
  if (!clean) return;
  auto st = state::lock();
  st->record(std::move(*clean));
}

}  // namespace signals
