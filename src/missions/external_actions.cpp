/*
 * Turns sponsor decisions on an external action or a compute reconciliation record into
 * coordinator POSTs under the mission's path. The three external-action calls go through
 * post_action and differ in their body and last path segment; the two compute calls build their
 * requests themselves, as their path has another middle segment and one has no body. Every call
 * hands its request to coordinator::run and returns that result unchanged. Nothing is kept between
 * calls, and no word, version or note is checked here before it is sent.
 */
#include "missions/external_actions.hpp"

namespace missions {
namespace {

// `verb` ends the path: mission m1, action a1 and verb reverse give the segments missions, m1,
// external-actions, a1, reverse. The phrase is passed twice because it also serves as the
// request's label.
core::Result<Json> post_action(const Session& session, std::string_view mission_id,
                               std::string_view action_id, std::string_view verb, const Body& body,
                               std::string_view phrase) {
  return coordinator::run(
      session,
      request("POST",
              coordinator::Segments{"missions", mission_id, "external-actions", action_id, verb},
              body, phrase, phrase));
}

}  // namespace

Body verification_body(std::string_view state, std::int64_t expected_version,
                       std::string_view note) {
  // Starts as an object so that an empty `receipt` or `result` goes out as {} and not as null.
  Body body = Body::object();
  body["expected_version"] = expected_version;
  body["receipt"] = Body::object();
  body["result"] = Body::object();
  body["state"] = std::string(state);
  // A braced list made only of pairs that begin with a string becomes a JSON object, so this is
  // {note, source} and not an array of arrays.
  body["verification"] = {{"note", std::string(note)}, {"source", "native-sponsor-control"}};
  return body;
}

core::Result<Json> verify_mission_external_action(
    const Session& session, std::string_view mission_id, std::string_view action_id,
    std::string_view state, std::int64_t expected_version, std::string_view note) {
  return post_action(session, mission_id, action_id, "state",
                     verification_body(state, expected_version, note),
                     "verify Mission external action");
}

core::Result<Json> reconcile_mission_external_action(const Session& session,
                                                     std::string_view mission_id,
                                                     std::string_view action_id,
                                                     std::int64_t expected_version) {
  // Both pairs of braces matter: with version 4, {{"expected_version", 4}} is an object with one
  // member, while a single pair would make the array ["expected_version", 4].
  return post_action(session, mission_id, action_id, "reconcile",
                     {{"expected_version", expected_version}}, "reconcile Mission external action");
}

core::Result<Json> reverse_mission_external_action(const Session& session,
                                                   std::string_view mission_id,
                                                   std::string_view action_id,
                                                   std::int64_t expected_version,
                                                   std::string_view reason) {
  return post_action(session, mission_id, action_id, "reverse",
                     {{"expected_version", expected_version}, {"reason", std::string(reason)}},
                     "reverse Mission external action");
}

core::Result<Json> reconcile_mission_compute(const Session& session, std::string_view mission_id,
                                             std::string_view reconciliation_id) {
  // Unlike reconciling an external action, this carries no expected_version; the two ids in the
  // path are all it sends.
  return coordinator::run(
      session, request("POST",
                       coordinator::Segments{"missions", mission_id, "compute-reconciliations",
                                             reconciliation_id, "reconcile"},
                       std::nullopt, "reconcile Mission compute", "reconcile Mission compute"));
}

core::Result<Json> resolve_mission_compute(const Session& session, std::string_view mission_id,
                                           std::string_view reconciliation_id,
                                           std::string_view resolution,
                                           std::int64_t expected_version, std::string_view note) {
  Body body = {{"expected_version", expected_version},
               {"note", std::string(note)},
               {"resolution", std::string(resolution)}};
  return coordinator::run(
      session, request("POST",
                       coordinator::Segments{"missions", mission_id, "compute-reconciliations",
                                             reconciliation_id, "resolve"},
                       body, "resolve Mission compute", "resolve Mission compute"));
}

}  // namespace missions
