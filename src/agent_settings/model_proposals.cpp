/*
 * Reads a model offer and posts the decision on it. Both calls check their arguments, resolve a
 * session, build the whole URL with model_proposal_url and run the request themselves, without
 * tenant_request. model_proposal_response then returns the body or looks for the refusal's own
 * text in it.
 */
#include "agent_settings/model_proposals.hpp"

#include "coordinator/answers.hpp"

namespace agent_settings {

bool valid_proposal_id(std::string_view id) {
  // The prefix's 4 characters and 24 digits make 28. With the length settled first, both substr
  // calls stay in range.
  if (id.size() != 28 || id.substr(0, 4) != "mpr_") return false;
  for (char c : id.substr(4))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool valid_decision(std::string_view decision) {
  return decision == "accept" || decision == "dismiss";
}

// Cannot fail: "Room" and an empty text both become "direct".
std::string_view normal_surface(std::string_view surface) {
  return surface == "room" ? "room" : "direct";
}

core::Result<url::Url> model_proposal_url(std::string_view base, std::string_view id,
                                          std::optional<std::string_view> action) {
  // Tested again although both callers below have done so, so that the function holds its rule
  // when called alone.
  if (!valid_proposal_id(id)) return core::Err(std::string(kInvalidProposal));
  // The action becomes the last segment: "accept" gives me/model-proposals/<id>/accept.
  if (action) return coordinator::coordinator_url(base, {"me", "model-proposals", id, *action});
  return coordinator::coordinator_url(base, {"me", "model-proposals", id});
}

core::Result<Json> model_proposal_response(const net::Response& answer, std::string_view label) {
  if (answer.status == 401) return core::Err(std::string(coordinator::kSessionExpired));
  if (answer.success()) return coordinator::text_or_null(answer);
  // Prepared before parsing because several shapes of body end in it. A 500 with no usable detail
  // gives "get model offer returned 500".
  const std::string fallback = std::string(label) + " returned " + std::to_string(answer.status);
  // One reading of the body, by the strict reader.
  auto doc = core::json::parse(answer.body);
  if (!doc || !doc->is_object()) return core::Err(fallback);
  const core::json::Node* detail = doc->find("detail");
  if (!detail) return core::Err(fallback);
  // {"detail":"gone"} and {"detail":{"message":"gone"}} both fail with "gone"; a detail that is a
  // list falls to the text above.
  if (detail->kind == core::json::Node::Kind::String) return core::Err(detail->text);
  if (detail->is_object())
    if (const auto* message = detail->find("message");
        message && message->kind == core::json::Node::Kind::String)
      return core::Err(message->text);
  return core::Err(fallback);
}

core::Result<Json> model_proposal(const std::filesystem::path& config_dir, std::string_view id,
                                  std::string_view surface) {
  // model_proposal_url would refuse the id too, but only after a session had been resolved.
  if (!valid_proposal_id(id)) return core::Err(std::string(kInvalidProposal));
  const Session session = QTRY(coordinator::coord_session(config_dir));
  url::Url target = QTRY(model_proposal_url(session.base, id, std::nullopt));
  target.append_query_pair("surface", normal_surface(surface));
  constexpr std::string_view kLabel = "get model offer";
  return coordinator::run(session, {.to = coordinator::WholeUrl{target.href()},
                                    .phrase = kLabel,
                                    .label = kLabel,
                                    .map = model_proposal_response});
}

core::Result<Json> decide_model_proposal(const std::filesystem::path& config_dir,
                                         std::string_view id, std::string_view decision,
                                         std::string_view surface) {
  // The decision becomes a path segment and the first word of the phrase, so only the two known
  // words get past this line.
  if (!valid_decision(decision)) return core::Err(std::string(kUnknownDecision));
  if (!valid_proposal_id(id)) return core::Err(std::string(kInvalidProposal));
  const Session session = QTRY(coordinator::coord_session(config_dir));
  const url::Url target = QTRY(model_proposal_url(session.base, id, decision));
  // For "dismiss" a transport failure starts with "dismiss model offer", while the label stays
  // "model offer" for either decision.
  const std::string phrase = std::string(decision) + " model offer";
  return coordinator::run(session, {.method = "POST",
                                    .to = coordinator::WholeUrl{target.href()},
                                    .body = Body{{"surface", normal_surface(surface)}},
                                    .phrase = phrase,
                                    .label = "model offer",
                                    .map = model_proposal_response});
}

}  // namespace agent_settings
