#include "missions/charter.hpp"

namespace missions {

core::Result<Json> list_mission_goal_proposals(const Session& session) {
  auto url = QTRY(segments_url(session, {"me", "mission-goal-proposals"}));
  return request(session, "GET", std::move(url), std::nullopt, "list Mission goal proposals",
                 "list Mission goal proposals");
}

core::Result<Json> decide_mission_goal_proposal(const Session& session,
                                                std::string_view proposal_id,
                                                std::string_view decision, std::string_view note) {
  auto url = QTRY(segments_url(session, {"me", "mission-goal-proposals", proposal_id, "decision"}));
  Body body = {
      {"decision", std::string(decision)}, {"mission_id", ""}, {"note", std::string(note)}};
  return request(session, "POST", std::move(url), body, "decide Mission goal proposal",
                 "decide Mission goal proposal");
}

core::Result<Json> get_agency_charter(const Session& session) {
  auto url = QTRY(segments_url(session, {"me", "agency-charter"}));
  return request(session, "GET", std::move(url), std::nullopt, "get Agency Charter",
                 "get Agency Charter");
}

core::Result<Json> set_agency_charter(const Session& session, const Body& charter,
                                      std::int64_t expected_version) {
  auto url = QTRY(segments_url(session, {"me", "agency-charter"}));
  Body body = Body::object();
  body["charter"] = charter;
  body["expected_version"] = expected_version;
  return request(session, "PUT", std::move(url), body, "set Agency Charter", "set Agency Charter");
}

}  // namespace missions
