#pragma once
// Missions: creating one from the page's specification, moving its state,
// changing one budget and answering one of its approvals. Words (states,
// domains, decisions) are the coordinator's to judge and go as given.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "missions/budget_keys.hpp"
#include "missions/request.hpp"

namespace missions {

core::Result<Json> create_mission(const Session& session, const Body& spec);

// `conclusion` becomes {"summary": <as given>} only when it holds a
// non-blank character; `blocker` and `acceptance_evidence` are always empty.
Body mission_state_body(std::string_view state, std::int64_t expected_version,
                        const std::optional<std::string>& conclusion);
core::Result<Json> set_mission_state(const Session& session, std::string_view mission_id,
                                     std::string_view state, std::int64_t expected_version,
                                     const std::optional<std::string>& conclusion);

// What identifies one budget change for its idempotency key.
std::string budget_change(const Session& session, std::string_view mission_id,
                          std::string_view domain, double amount, std::string_view purpose);
Body budget_body(std::string_view domain, double amount, std::string_view purpose,
                 std::string_view idempotency_key);
core::Result<Json> adjust_mission_budget(const Session& session, std::string_view mission_id,
                                         std::string_view domain, double amount,
                                         std::string_view purpose,
                                         PendingBudgetKeys& keys = pending_budget_keys());

core::Result<Json> decide_mission_approval(const Session& session, std::string_view mission_id,
                                           std::string_view approval_id, std::string_view decision,
                                           std::int64_t expected_version, std::string_view note);

}  // namespace missions
