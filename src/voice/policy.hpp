#pragma once
// The voice privacy policy: whether a user's words and audio may only travel
// over a direct connection to a Cell on the customer's own hardware. Asked
// before every request that carries them; answers are cached per policy URL
// (query included), a "direct" answer for the life of the process, any other
// for under 3 seconds.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "coordinator/sessions.hpp"
#include "core/cancel.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace voice {

inline constexpr std::chrono::milliseconds kPolicyReuse{3000};
inline constexpr std::size_t kPolicyEntries = 256;  // pruned when more are held
inline constexpr int kPolicyTimeoutSeconds = 8;

// The one process-wide cache. Its lock is held only to look up, prune and
// write, never while a policy request is in flight.
class PolicyCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The cached answer when it may be reused: direct, or written under 3 s ago.
  std::optional<bool> reusable(const std::string& url) const;
  // Writes a fetched answer and gives what the entry now says: a direct
  // entry written meanwhile is never turned back. Holding more than 256
  // entries first drops the non-direct ones 3 s old or older.
  bool settle(const std::string& url, bool fetched_direct);
  // Drops the entry unless it says direct.
  void forget(const std::string& url);

  std::size_t size() const;
  std::optional<bool> entry(const std::string& url) const;  // whatever its age
  // For tests: a clock of their own, and an empty cache.
  void set_clock(Clock clock);
  void clear();

 private:
  struct Entry {
    bool direct = false;
    std::chrono::steady_clock::time_point at;
  };
  std::chrono::steady_clock::time_point now() const;
  mutable std::mutex m_;
  std::map<std::string, Entry> entries_;
  Clock clock_;
};

PolicyCache& policies();

struct PolicyFailure {
  enum class Kind { no_response, refused, unreadable };
  Kind kind = Kind::no_response;
  long status = 0;  // refused: the answer's status
};

// Whether the policy at `url` demands a direct connection, from the cache
// or one GET (8 s in all); a failure leaves the cache as it was.
core::Result<bool, PolicyFailure> direct_required(
    const std::string& url, std::string_view token,
    const std::optional<core::CancellationToken>& cancel = std::nullopt);
void forget_policy(const std::string& url);

// `require_customer` or `requires_direct` is JSON true.
bool demands_direct(const core::json::OrderedJson& policy);
// A direct route to a Cell whose deployment profile is "enterprise" or "host".
bool on_own_hardware(const coordinator::CellRouteStatus& route);

}  // namespace voice
