#pragma once
// The needs-you queue: the unified list with the older actionable view as its
// fallback, and a decision on one item of the unified queue.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "missions/request.hpp"

namespace missions {

inline constexpr std::string_view kNeedsYouDecisionWords = "decision must be approve or decline";

// "approve" or "decline", byte for byte.
bool needs_you_decision_word(std::string_view word);

// The unified answer as sent, or {"items": <legacy list>, "legacy": true}.
// 401 and refusals other than 404 and 405 end it; a 2xx body that is not a
// unified list is not an error but sends the legacy request.
core::Result<Json> needs_you_list(const Session& session);

// The legacy list: `needs_you` when the answer has it (null included), else
// `items` when it has that, else an empty array.
Json legacy_needs_result(const Json& answer);

Body needs_you_decision_body(std::string_view decision,
                             const std::optional<std::string>& binding_digest,
                             std::optional<std::int64_t> expected_version);

// The word must already have passed `needs_you_decision_word`.
core::Result<Json> needs_you_decide(const Session& session, std::string_view item_id,
                                    std::string_view decision,
                                    const std::optional<std::string>& binding_digest,
                                    std::optional<std::int64_t> expected_version);

}  // namespace missions
