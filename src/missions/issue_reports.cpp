#include "missions/issue_reports.hpp"

namespace missions {

core::Result<Json> submit_report(const Session& session, const Body& payload) {
  return request(session, "POST", pasted_url(session, "/me/issues"), payload, "submit report",
                 "submit report");
}

}  // namespace missions
