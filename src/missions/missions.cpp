/*
 * Creates Missions, moves their state, answers their approvals and adjusts their budgets. The
 * other calls build a request and run it in one step, but adjust_mission_budget works in stages:
 * it checks the path, takes an idempotency key, sends, and settles the key once the status is
 * known. Those keys live in PendingBudgetKeys, the one piece of state here that outlasts a call.
 */
#include "missions/missions.hpp"

#include "core/json_text.hpp"
#include "core/text.hpp"

namespace missions {
core::Result<Json> create_mission(const Session& session, const Body& spec) {
  return coordinator::run(session, request("POST", coordinator::Segments{"missions"}, spec,
                                           "create Mission", "create Mission"));
}

// A conclusion of "  ok " is sent with its spaces, while one of three spaces leaves `conclusion`
// as {}.
Body mission_state_body(std::string_view state, std::int64_t expected_version,
                        const std::optional<std::string>& conclusion) {
  Body body = Body::object();
  body["acceptance_evidence"] = Body::object();
  body["blocker"] = Body::object();
  body["conclusion"] = Body::object();
  // Unicode White_Space, so a conclusion of no-break or ideographic spaces
  // counts as none, as it would for the coordinator's own trimming.
  if (conclusion && !core::text::blank(*conclusion)) body["conclusion"]["summary"] = *conclusion;
  body["expected_version"] = expected_version;
  body["state"] = std::string(state);
  return body;
}

core::Result<Json> set_mission_state(const Session& session, std::string_view mission_id,
                                     std::string_view state, std::int64_t expected_version,
                                     const std::optional<std::string>& conclusion) {
  return coordinator::run(
      session, request("POST", coordinator::Segments{"missions", mission_id, "state"},
                       mission_state_body(state, expected_version, conclusion), "set Mission state",
                       "set Mission state"));
}

std::string budget_change(const Session& session, std::string_view mission_id,
                          std::string_view domain, double amount, std::string_view purpose) {
  // An array keeps the parts apart: "a" with "bc" and "ab" with "c" give different texts, which
  // plain joining would not. The base address is included so that equal mission ids at two
  // coordinators count as different changes.
  Body change = Body::array(
      {session.base, std::string(mission_id), std::string(domain), amount, std::string(purpose)});
  return core::json::dump(change);
}

Body budget_body(std::string_view domain, double amount, std::string_view purpose,
                 std::string_view idempotency_key) {
  Body body = Body::object();
  body["amount"] = amount;  // a double: 5 is written 5.0
  body["domain"] = std::string(domain);
  body["evidence"] = {{"source", "native-sponsor-control"}};
  body["idempotency_key"] = std::string(idempotency_key);
  body["purpose"] = std::string(purpose);
  return body;
}

core::Result<Json> adjust_mission_budget(const Session& session, std::string_view mission_id,
                                         std::string_view domain, double amount,
                                         std::string_view purpose, PendingBudgetKeys& keys) {
  // Built without a body at first, because the body needs the key and the path is to be tested
  // before a key is taken.
  auto adjust = request("POST", coordinator::Segments{"missions", mission_id, "budgets", "adjust"},
                        std::nullopt, "adjust Mission budget", "adjust Mission budget");
  // A path that cannot be built sends nothing and costs no key.
  QTRY_VOID(coordinator::target(session, adjust));
  // key_for and settle must get this same text, so it is computed once and kept.
  const std::string change = budget_change(session, mission_id, domain, amount, purpose);
  const std::string key = keys.key_for(change);
  adjust.body = budget_body(domain, amount, purpose, key);
  // Uses send and not run, since the raw status is needed before the answer is mapped.
  auto answer = coordinator::send(session, adjust);
  // Without an answer it is unknown whether the change was applied, so the key is left unsettled.
  if (!answer) return core::Err(std::move(answer).error());
  // A 200, a 404 or a 409 is a definite answer and settles the key; a 500 or 503 leaves it as
  // unsettled as a lost connection does.
  if (answer->status < 500) keys.settle(change, key);
  // Mapping comes after settling, so an error made here from a refusal such as 422 does not hold
  // the key back.
  return adjust.map(*answer, adjust.label);
}

core::Result<Json> decide_mission_approval(const Session& session, std::string_view mission_id,
                                           std::string_view approval_id, std::string_view decision,
                                           std::int64_t expected_version, std::string_view note) {
  // The decision word is not tested here or by a helper of this module, unlike those of the inbox
  // and the needs-you queue.
  Body body = {{"decision", std::string(decision)},
               {"expected_version", expected_version},
               {"note", std::string(note)}};
  return coordinator::run(
      session,
      request("POST",
              coordinator::Segments{"missions", mission_id, "approvals", approval_id, "decision"},
              body, "decide Mission approval", "decide Mission approval"));
}

}  // namespace missions
