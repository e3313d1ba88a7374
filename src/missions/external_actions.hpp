/*
 * Each call sends one POST and returns the coordinator's JSON answer or an error. Callers name the
 * mission first and then the record inside it; both are plain string views, so swapped ids compile
 * and address another path. Four of the five calls carry an expected_version, the compute
 * reconcile being the exception.
 */
#pragma once
// A Mission's external actions (verify, reconcile, reverse) and its compute
// reconciliation records (reconcile, resolve), acted on as the sponsor.
#include <cstdint>
#include <string_view>

#include "missions/request.hpp"

namespace missions {

// {expected_version, receipt: {}, result: {}, state, verification: {note, source}}
Body verification_body(std::string_view state, std::int64_t expected_version,
                       std::string_view note);

// `state` travels in the body; the path ends in the literal segment "state" whatever its value.
core::Result<Json> verify_mission_external_action(
    const Session& session, std::string_view mission_id, std::string_view action_id,
    std::string_view state, std::int64_t expected_version, std::string_view note);
core::Result<Json> reconcile_mission_external_action(const Session& session,
                                                     std::string_view mission_id,
                                                     std::string_view action_id,
                                                     std::int64_t expected_version);
// `reason` is sent as given, so an empty one goes out as an empty string and is not left out.
core::Result<Json> reverse_mission_external_action(const Session& session,
                                                   std::string_view mission_id,
                                                   std::string_view action_id,
                                                   std::int64_t expected_version,
                                                   std::string_view reason);
// A POST without a body: Content-Length 0.
core::Result<Json> reconcile_mission_compute(const Session& session, std::string_view mission_id,
                                             std::string_view reconciliation_id);
// `resolution` and `note` stand on either side of the version and are both text, so exchanging
// them compiles.
core::Result<Json> resolve_mission_compute(const Session& session, std::string_view mission_id,
                                           std::string_view reconciliation_id,
                                           std::string_view resolution,
                                           std::int64_t expected_version, std::string_view note);

}  // namespace missions
