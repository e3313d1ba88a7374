#pragma once
// The in-memory store of undelivered signals: merged into at most 200 groups,
// further kinds only counted per component, batched for upload and
// acknowledged once delivered. Also the spool file form that carries it
// across runs, the process context and the one reporting call.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "signals/record.hpp"

namespace signals {

inline constexpr std::size_t kMaxGroups = 200;
inline constexpr std::size_t kMaxBatch = 50;
inline constexpr std::uint64_t kMaxCount = 1000000;

struct GroupEntry {
  std::string key;
  std::uint64_t count = 0;
};
struct OverflowEntry {
  Component component = Component::client_desktop;
  std::uint64_t count = 0;
};
using Entry = std::variant<GroupEntry, OverflowEntry>;

struct Batch {
  std::vector<Signal> signals;
  std::vector<Entry> entries;  // one per signal, same order
};

struct Spool {
  std::vector<Signal> groups;
  std::map<Component, std::uint64_t> overflow;
};

std::string group_key(const Signal& s);

class Aggregator {
 public:
  // Merges a cleaned signal.
  void record(Signal signal);
  // Up to 50 signals, overflow counters first, then groups by first_ts.
  Batch batch(std::string_view version, std::string_view platform) const;
  void acknowledge(const std::vector<Entry>& entries);
  // Merges a spool read from disk (each signal cleaned first).
  void load(Spool spool);
  Spool spool() const;

  bool dirty() const { return dirty_; }
  void set_dirty(bool d) { dirty_ = d; }
  bool empty() const { return groups_.empty() && overflow_.empty(); }
  const std::map<std::string, Signal>& groups() const { return groups_; }
  const std::map<Component, std::uint64_t>& overflow() const { return overflow_; }

 private:
  std::map<std::string, Signal> groups_;
  std::map<Component, std::uint64_t> overflow_;
  bool dirty_ = false;
};

// Spool JSON form: compact {"groups":[…],"overflow":{…}}.
std::string encode_spool(const Spool& spool);
core::Result<Spool> parse_spool(std::string_view text);

// The largest spool file read back. What the writer produces is bounded by
// 200 groups of bounded signals, each under 8 KiB even with every text at its
// longest (about 1.5 MiB in all); a file well beyond that is not ours.
inline constexpr std::size_t kMaxSpoolBytes = 4 * 1024 * 1024;
// The spool file read and parsed: a regular file of at most kMaxSpoolBytes.
core::Result<Spool> read_spool_file(const std::filesystem::path& path);

// The values every signal of this process is stamped with.
struct Context {
  std::string version;
  std::string platform;
  std::filesystem::path spool_path;
};

// Records the context once; false when one was recorded already.
bool set_context(Context context);
// The recorded context, null until `set_context`.
const Context* context();
// The context's version, or "0.1.0" while none is recorded.
std::string context_version();

namespace state {
// The process-wide aggregator and its lock, created on first use. Hold the
// lock for one aggregator operation at a time, never across I/O.
struct Locked {
  std::unique_lock<std::mutex> lock;
  Aggregator& aggregator;
  Aggregator* operator->() { return &aggregator; }
};
Locked lock();
}  // namespace state

// Reports one failure of native code; cleaned, then merged under the lock.
// Callable from any thread at any time; never fails.
void report_detailed(std::string_view code, Severity severity,
                     std::optional<std::string> error_class, std::vector<Frame> frames,
                     const Json& attrs);

}  // namespace signals
