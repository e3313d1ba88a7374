/*
 * Decides whether a voice request has to go over a direct connection, asking the policy URL when
 * no reusable answer is held. direct_required looks in the shared cache, fetches without holding
 * its lock, then lets settle merge the result, so two callers may fetch the same URL at once. A
 * "direct" entry outlasts age, pruning and forget; clear alone removes it.
 */
#include "voice/policy.hpp"

#include <utility>

#include "coordinator/answers.hpp"
#include "coordinator/http.hpp"
#include "net/http_client.hpp"
#include "voice/timing.hpp"

namespace voice {

// Callers hold m_, which also guards clock_ against set_clock; locking it again here would
// deadlock.
std::chrono::steady_clock::time_point PolicyCache::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::optional<bool> PolicyCache::reusable(const std::string& url) const {
  std::lock_guard lock(m_);
  auto it = entries_.find(url);
  if (it == entries_.end()) return std::nullopt;
  // A false answer written at 0 ms is reused at 2,999 ms and fetched again at 3,000 ms.
  if (it->second.direct || now() - it->second.at < kPolicyReuse) return it->second.direct;
  return std::nullopt;
}

bool PolicyCache::settle(const std::string& url, bool fetched_direct) {
  std::lock_guard lock(m_);
  const auto at = now();
  bool direct = fetched_direct;
  // Of two overlapping fetches, a late false must not undo a true already stored; the entry's time
  // is renewed either way.
  if (auto it = entries_.find(url); !direct && it != entries_.end()) direct = it->second.direct;
  // The check comes before the insert, so 257 entries can stand until the next settle, and direct
  // or fresh ones may keep the map larger still.
  if (entries_.size() > kPolicyEntries) {
    std::erase_if(entries_, [&](const auto& e) {
      return !e.second.direct && at - e.second.at >= kPolicyReuse;
    });
  }
  entries_[url] = Entry{direct, at};
  return direct;
}

void PolicyCache::forget(const std::string& url) {
  std::lock_guard lock(m_);
  if (auto it = entries_.find(url); it != entries_.end() && !it->second.direct) entries_.erase(it);
}

std::size_t PolicyCache::size() const {
  std::lock_guard lock(m_);
  return entries_.size();
}

std::optional<bool> PolicyCache::entry(const std::string& url) const {
  std::lock_guard lock(m_);
  auto it = entries_.find(url);
  if (it == entries_.end()) return std::nullopt;
  return it->second.direct;
}

void PolicyCache::set_clock(Clock clock) {
  std::lock_guard lock(m_);
  clock_ = std::move(clock);
}

void PolicyCache::clear() {
  std::lock_guard lock(m_);
  entries_.clear();
}

PolicyCache& policies() {
  static PolicyCache cache;
  return cache;
}

bool demands_direct(const core::json::OrderedJson& policy) {
  if (!policy.is_object()) return false;
  auto is_true = [&](const char* key) {
    auto it = policy.find(key);
    return it != policy.end() && it->is_boolean() && it->get<bool>();
  };
  return is_true("require_customer") || is_true("requires_direct");
}

// The profile alone is not enough: a route to an "enterprise" Cell that is not direct gives false.
bool on_own_hardware(const coordinator::CellRouteStatus& route) {
  return route.direct &&
         (route.deployment_profile == "enterprise" || route.deployment_profile == "host");
}

core::Result<bool, PolicyFailure> direct_required(
    const std::string& url, std::string_view token,
    const std::optional<core::CancellationToken>& cancel) {
  if (auto cached = policies().reusable(url)) return *cached;
  auto request = net::Request::get(url);
  request.bearer(token);
  request.timeout = seconds(kPolicyTimeoutSeconds);
  request.max_body = std::size_t(1) << 20;
  request.cancel = cancel;
  auto answer = coordinator::http().send(request);
  if (!answer) return core::ErrOf(PolicyFailure{PolicyFailure::Kind::no_response, 0});
  if (!answer->success())
    return core::ErrOf(PolicyFailure{PolicyFailure::Kind::refused, answer->status});
  auto body = coordinator::read_body(answer->body);
  if (!body) return core::ErrOf(PolicyFailure{PolicyFailure::Kind::unreadable, answer->status});
  return policies().settle(url, demands_direct(*body));
}

void forget_policy(const std::string& url) {
  policies().forget(url);
}

}  // namespace voice
