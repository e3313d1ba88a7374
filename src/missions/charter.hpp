#pragma once
// Goals that agents propose for themselves, and the agency charter that
// bounds such goals (replaced whole, guarded by the version the caller read).
#include <cstdint>
#include <string_view>

#include "missions/request.hpp"

namespace missions {

core::Result<Json> list_mission_goal_proposals(const Session& session);
// `mission_id` is always sent as the empty text.
core::Result<Json> decide_mission_goal_proposal(const Session& session,
                                                std::string_view proposal_id,
                                                std::string_view decision, std::string_view note);
core::Result<Json> get_agency_charter(const Session& session);
core::Result<Json> set_agency_charter(const Session& session, const Body& charter,
                                      std::int64_t expected_version);

}  // namespace missions
