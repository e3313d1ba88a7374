/*
 * Reads the inbox, marks it read and answers run approvals, each with one coordinator request.
 * Fixed routes are given as ready path text, while the approval route is built from segments
 * because it holds two ids. The word test stands apart: the decision call does not run it.
 */
#include "missions/inbox.hpp"

namespace missions {

// Case and spaces count, so "Approve" and "approve " both fail, as does "decline", the needs-you
// queue's word for a refusal.
bool inbox_decision_word(std::string_view word) {
  return word == "approve" || word == "reject";
}

core::Result<Json> fetch_inbox(const Session& session) {
  return coordinator::run(session, request("GET", coordinator::PastedPath{"/me/inbox"},
                                           std::nullopt, "fetch inbox", "/me/inbox"));
}

Body mark_inbox_read_body(const std::optional<std::string>& agent,
                          const std::optional<std::string>& room_id) {
  Body body = Body::object();
  // Only a missing value becomes null; an empty string that is present stays "".
  body["agent"] = agent ? Body(*agent) : Body(nullptr);
  body["room_id"] = room_id ? Body(*room_id) : Body(nullptr);
  return body;
}

core::Result<Json> mark_inbox_read(const Session& session, const std::optional<std::string>& agent,
                                   const std::optional<std::string>& room_id) {
  return coordinator::run(
      session, request("POST", coordinator::PastedPath{"/me/inbox/read"},
                       mark_inbox_read_body(agent, room_id), "mark inbox read", "mark inbox read"));
}

core::Result<Json> decide_inbox_approval(const Session& session, std::string_view run_id,
                                         std::string_view approval_id, std::string_view decision,
                                         std::string_view binding_digest) {
  // The digest is always a string here, never null as it can be in a needs-you decision.
  Body body = {{"binding_digest", std::string(binding_digest)},
               {"decision", std::string(decision)}};
  return coordinator::run(session, request("POST",
                                           coordinator::Segments{"me", "inbox", "approvals", run_id,
                                                                 approval_id, "decision"},
                                           body, "decide approval", "decide approval"));
}

}  // namespace missions
