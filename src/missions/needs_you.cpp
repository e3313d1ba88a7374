/*
 * Fetches the needs-you list and posts decisions on its items. needs_you_list asks the unified
 * route first and judges the raw status and body itself; when that route does not serve a usable
 * list, legacy_list asks the older one and legacy_needs_result reshapes the answer. One call can
 * therefore send two requests. Decisions have no such fallback.
 */
#include "missions/needs_you.hpp"

namespace missions {
namespace {

constexpr std::string_view kListPhrase = "needs you";
constexpr std::string_view kUnifiedLabel = "/me/needs-you";
constexpr std::string_view kLegacyLabel = "/work/needs-you";

// An error of this second request is returned as it is; nothing is tried after it.
core::Result<Json> legacy_list(const Session& session) {
  auto value = QTRY(coordinator::run(
      session, request("GET", coordinator::PastedPath{"/work/needs-you?view=actionable&limit=25"},
                       std::nullopt, kListPhrase, kLegacyLabel)));
  return legacy_needs_result(value);
}

}  // namespace

bool needs_you_decision_word(std::string_view word) {
  return word == "approve" || word == "decline";
}

// Presence decides, not content: {"needs_you": null, "items": [1]} gives null items, and an answer
// that is no object gives [].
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
  const auto unified = request("GET", coordinator::PastedPath{"/me/needs-you"}, std::nullopt,
                               kListPhrase, kUnifiedLabel);
  auto answer = QTRY(coordinator::send(session, unified));
  // Has to come before the success test, which would otherwise turn a missing route into an error.
  if (answer.status == 404 || answer.status == 405) return legacy_list(session);
  // Other refusals, a 403 or 500 for instance, go through the request's own mapping and do not
  // reach the older route.
  if (!answer.success()) return unified.map(answer, unified.label);
  // The body is tested for readable JSON before its shape is examined; failing either test falls
  // through to the legacy list.
  if (coordinator::readable_json(answer.body)) {
    if (auto list = coordinator::unified_needs_list(answer.body)) return std::move(*list);
  }
  return legacy_list(session);
}

Body needs_you_decision_body(std::string_view decision,
                             const std::optional<std::string>& binding_digest,
                             std::optional<std::int64_t> expected_version) {
  Body body = Body::object();
  body["binding_digest"] = binding_digest ? Body(*binding_digest) : Body(nullptr);
  body["decision"] = std::string(decision);
  // The optional is tested for presence, so a version of 0 is sent as 0 and not as null.
  body["expected_version"] = expected_version ? Body(*expected_version) : Body(nullptr);
  return body;
}

core::Result<Json> needs_you_decide(const Session& session, std::string_view item_id,
                                    std::string_view decision,
                                    const std::optional<std::string>& binding_digest,
                                    std::optional<std::int64_t> expected_version) {
  return coordinator::run(
      session, request("POST", coordinator::Segments{"me", "needs-you", item_id, "decision"},
                       needs_you_decision_body(decision, binding_digest, expected_version),
                       "decide", "decide"));
}

}  // namespace missions
