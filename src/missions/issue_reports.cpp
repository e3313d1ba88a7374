/*
 * Sends a copy of the payload to /me/issues in one POST and returns the coordinator's answer.
 */
#include "missions/issue_reports.hpp"

namespace missions {

core::Result<Json> submit_report(const Session& session, const Body& payload) {
  return coordinator::run(session, request("POST", coordinator::PastedPath{"/me/issues"}, payload,
                                           "submit report", "submit report"));
}

}  // namespace missions
