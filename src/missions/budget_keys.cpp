/*
 * Keeps unsettled budget changes with their keys in a mutex-guarded queue, shared by the whole
 * process through `pending_budget_keys`.
 */
#include "missions/budget_keys.hpp"

#include <algorithm>

#include "core/encoding.hpp"

namespace missions {

std::string new_client_key() {
  return "native:" + core::encoding::uuid_v4();
}

std::string PendingBudgetKeys::key_for(const std::string& change) {
  // Held across search and insert, so two simultaneous calls for one change get the same key.
  std::lock_guard lock(mu_);
  for (const auto& [c, key] : pending_)
    if (c == change) return key;
  std::string key = new_client_key();
  pending_.emplace_back(change, key);
  while (pending_.size() > capacity_) pending_.pop_front();
  return key;
}

void PendingBudgetKeys::settle(const std::string& change, const std::string& key) {
  std::lock_guard lock(mu_);
  // Matching the key too keeps a late answer from removing a newer key for the same change.
  std::erase_if(pending_, [&](const auto& p) { return p.first == change && p.second == key; });
}

std::size_t PendingBudgetKeys::size() const {
  std::lock_guard lock(mu_);
  return pending_.size();
}

PendingBudgetKeys& pending_budget_keys() {
  static PendingBudgetKeys keys;
  return keys;
}

}  // namespace missions
