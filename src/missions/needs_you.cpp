#include "missions/needs_you.hpp"

namespace missions {
namespace {

constexpr std::string_view kListPhrase = "needs you";
constexpr std::string_view kUnifiedLabel = "/me/needs-you";
constexpr std::string_view kLegacyLabel = "/work/needs-you";

core::Result<Json> legacy_list(const Session& session) {
  std::string url = pasted_url(session, "/work/needs-you") +
                    "?view=" + net::form_encode("actionable") + "&limit=" + net::form_encode("25");
  auto answer = QTRY(exchange(session, "GET", std::move(url), std::nullopt, kListPhrase));
  auto value = QTRY(answer_json(answer, kLegacyLabel));
  return legacy_needs_result(value);
}

}  // namespace

bool needs_you_decision_word(std::string_view word) {
  return word == "approve" || word == "decline";
}

Json legacy_needs_result(const Json& answer) {
  Json items = Json::array();
  if (answer.is_object()) {
    if (auto it = answer.find("needs_you"); it != answer.end())
      items = *it;
    else if (auto it2 = answer.find("items"); it2 != answer.end())
      items = *it2;
  }
  Json out = Json::object();
  out["items"] = std::move(items);
  out["legacy"] = true;
  return out;
}

core::Result<Json> needs_you_list(const Session& session) {
  auto answer = QTRY(
      exchange(session, "GET", pasted_url(session, "/me/needs-you"), std::nullopt, kListPhrase));
  if (answer.status == 404 || answer.status == 405) return legacy_list(session);
  if (!answer.success()) return answer_json(answer, kUnifiedLabel);
  if (readable_json(answer.body)) {
    if (auto unified = coordinator::unified_needs_list(answer.body)) return std::move(*unified);
  }
  return legacy_list(session);
}

Body needs_you_decision_body(std::string_view decision,
                             const std::optional<std::string>& binding_digest,
                             std::optional<std::int64_t> expected_version) {
  Body body = Body::object();
  body["binding_digest"] = binding_digest ? Body(*binding_digest) : Body(nullptr);
  body["decision"] = std::string(decision);
  body["expected_version"] = expected_version ? Body(*expected_version) : Body(nullptr);
  return body;
}

core::Result<Json> needs_you_decide(const Session& session, std::string_view item_id,
                                    std::string_view decision,
                                    const std::optional<std::string>& binding_digest,
                                    std::optional<std::int64_t> expected_version) {
  auto url = QTRY(segments_url(session, {"me", "needs-you", item_id, "decision"}));
  return request(session, "POST", std::move(url),
                 needs_you_decision_body(decision, binding_digest, expected_version), "decide",
                 "decide");
}

}  // namespace missions
