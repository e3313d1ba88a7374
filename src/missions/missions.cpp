#include "missions/missions.hpp"

namespace missions {
namespace {

// Unicode White_Space, so a conclusion of no-break or ideographic spaces
// counts as none, as it would for the coordinator's own trimming.
bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The text is valid UTF-8 (the dispatcher refuses anything else).
bool blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : b & (0x3F >> (len - 1));
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (!white_space(c)) return false;
    i += len;
  }
  return true;
}

}  // namespace

core::Result<Json> create_mission(const Session& session, const Body& spec) {
  auto url = QTRY(segments_url(session, {"missions"}));
  return request(session, "POST", std::move(url), spec, "create Mission", "create Mission");
}

Body mission_state_body(std::string_view state, std::int64_t expected_version,
                        const std::optional<std::string>& conclusion) {
  Body body = Body::object();
  body["acceptance_evidence"] = Body::object();
  body["blocker"] = Body::object();
  body["conclusion"] = Body::object();
  if (conclusion && !blank(*conclusion)) body["conclusion"]["summary"] = *conclusion;
  body["expected_version"] = expected_version;
  body["state"] = std::string(state);
  return body;
}

core::Result<Json> set_mission_state(const Session& session, std::string_view mission_id,
                                     std::string_view state, std::int64_t expected_version,
                                     const std::optional<std::string>& conclusion) {
  auto url = QTRY(segments_url(session, {"missions", mission_id, "state"}));
  return request(session, "POST", std::move(url),
                 mission_state_body(state, expected_version, conclusion), "set Mission state",
                 "set Mission state");
}

std::string budget_change(const Session& session, std::string_view mission_id,
                          std::string_view domain, double amount, std::string_view purpose) {
  Body change = Body::array(
      {session.base, std::string(mission_id), std::string(domain), amount, std::string(purpose)});
  return dump(change);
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
  auto url = QTRY(segments_url(session, {"missions", mission_id, "budgets", "adjust"}));
  const std::string change = budget_change(session, mission_id, domain, amount, purpose);
  const std::string key = keys.key_for(change);
  auto answer = exchange(session, "POST", std::move(url), budget_body(domain, amount, purpose, key),
                         "adjust Mission budget");
  if (!answer) return core::Err(std::move(answer).error());
  if (answer->status < 500) keys.settle(change, key);
  return answer_json(*answer, "adjust Mission budget");
}

core::Result<Json> decide_mission_approval(const Session& session, std::string_view mission_id,
                                           std::string_view approval_id, std::string_view decision,
                                           std::int64_t expected_version, std::string_view note) {
  auto url =
      QTRY(segments_url(session, {"missions", mission_id, "approvals", approval_id, "decision"}));
  Body body = {{"decision", std::string(decision)},
               {"expected_version", expected_version},
               {"note", std::string(note)}};
  return request(session, "POST", std::move(url), body, "decide Mission approval",
                 "decide Mission approval");
}

}  // namespace missions
