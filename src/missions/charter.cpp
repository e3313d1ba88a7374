/*
 * Builds the coordinator requests for goal proposals and the agency charter, and runs each through
 * `coordinator::run` on the caller's session. The functions keep no state, and the result of `run`
 * is returned unchanged.
 */
#include "missions/charter.hpp"

namespace missions {

core::Result<Json> list_mission_goal_proposals(const Session& session) {
  return coordinator::run(
      session, request("GET", coordinator::Segments{"me", "mission-goal-proposals"}, std::nullopt,
                       "list Mission goal proposals", "list Mission goal proposals"));
}

// The id is a path segment of its own: for "p7" the segments are me, mission-goal-proposals, p7,
// decision. The decision word is forwarded without a check here.
core::Result<Json> decide_mission_goal_proposal(const Session& session,
                                                std::string_view proposal_id,
                                                std::string_view decision, std::string_view note) {
  Body body = {
      {"decision", std::string(decision)}, {"mission_id", ""}, {"note", std::string(note)}};
  return coordinator::run(
      session,
      request("POST",
              coordinator::Segments{"me", "mission-goal-proposals", proposal_id, "decision"}, body,
              "decide Mission goal proposal", "decide Mission goal proposal"));
}

core::Result<Json> get_agency_charter(const Session& session) {
  return coordinator::run(
      session, request("GET", coordinator::Segments{"me", "agency-charter"}, std::nullopt,
                       "get Agency Charter", "get Agency Charter"));
}

// Callers pass the version they read along with the full charter; both travel in one body, so the
// version check and the replacement belong to a single request.
core::Result<Json> set_agency_charter(const Session& session, const Body& charter,
                                      std::int64_t expected_version) {
  Body body = Body::object();
  body["charter"] = charter;
  body["expected_version"] = expected_version;
  return coordinator::run(session, request("PUT", coordinator::Segments{"me", "agency-charter"},
                                           body, "set Agency Charter", "set Agency Charter"));
}

}  // namespace missions
