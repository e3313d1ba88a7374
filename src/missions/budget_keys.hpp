#pragma once
// Idempotency keys of budget changes. Money must move once: a change whose
// outcome is unknown (no answer came, or the coordinator failed with a 5xx)
// keeps its key, and the next call for the same change on the same
// coordinator (a retry) sends that key again, so the coordinator applies it
// at most once. An answer that settles the change (any 2xx or 4xx) forgets
// the key; the next identical change is a new action with a new key.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace missions {

// "native:" and a new random version-4 UUID, lower case.
std::string new_client_key();

class PendingBudgetKeys {
 public:
  explicit PendingBudgetKeys(std::size_t capacity = 32) : capacity_(capacity) {}

  // The pending key of `change`, or a new one, now pending. Past the
  // capacity the oldest pending change is forgotten.
  std::string key_for(const std::string& change);
  // Forgets `change` when it still holds `key`.
  void settle(const std::string& change, const std::string& key);
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::size_t capacity_;
  std::deque<std::pair<std::string, std::string>> pending_;  // change, key; oldest first
};

// The process's pending budget changes.
PendingBudgetKeys& pending_budget_keys();

}  // namespace missions
