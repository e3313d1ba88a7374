#pragma once
// Issue reports: the page composes the report and its diagnostic snapshot;
// it is posted as given, nothing added, checked or kept here.
#include "missions/request.hpp"

namespace missions {

core::Result<Json> submit_report(const Session& session, const Body& payload);

}  // namespace missions
