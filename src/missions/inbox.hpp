#pragma once
// The inbox: its messages, read marks by agent or room, and the decision on
// one run approval.
#include <optional>
#include <string>
#include <string_view>

#include "missions/request.hpp"

namespace missions {

inline constexpr std::string_view kInboxDecisionWords = "decision must be approve or reject";

// "approve" or "reject", byte for byte.
bool inbox_decision_word(std::string_view word);

core::Result<Json> fetch_inbox(const Session& session);

// Both members always present, null when not given.
Body mark_inbox_read_body(const std::optional<std::string>& agent,
                          const std::optional<std::string>& room_id);
core::Result<Json> mark_inbox_read(const Session& session, const std::optional<std::string>& agent,
                                   const std::optional<std::string>& room_id);

// The word must already have passed `inbox_decision_word`.
core::Result<Json> decide_inbox_approval(const Session& session, std::string_view run_id,
                                         std::string_view approval_id, std::string_view decision,
                                         std::string_view binding_digest);

}  // namespace missions
