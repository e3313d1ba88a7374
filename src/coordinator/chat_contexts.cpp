/*
 * Sends two kinds of JSON POST under an agent's path on the coordinator and reads the answers.
 * Both public functions build an ordered body and pass it to one shared helper, which makes the
 * URL, adds the bearer and the caller's bounds, and sends. Failures come back as errors that start
 * with the name of the operation.
 */
#include "coordinator/chat_contexts.hpp"

#include "coordinator/answers.hpp"
#include "coordinator/http.hpp"
#include "coordinator/urls.hpp"

namespace coordinator {
namespace {

core::Result<net::Response> post(std::string_view base, std::string_view bearer,
                                 std::string_view agent, std::string_view leaf,
                                 const core::json::OrderedJson& body, const RequestBounds& bounds) {
  auto target = QTRY(coordinator_url(base, {"me", "agents", agent, leaf}));
  auto request = net::Request::post(target.href());
  request.bearer(bearer).json(body.dump());
  // Left unset, the time-out is filled in by `send` with the coordinator's one-shot value.
  request.timeout = bounds.timeout;
  request.cancel = bounds.cancel;
  return send(std::move(request));
}

}  // namespace

core::Result<std::string> reserve_chat_context(std::string_view base, std::string_view bearer,
                                               std::string_view agent, std::string_view reason,
                                               const RequestBounds& bounds) {
  core::json::OrderedJson body = core::json::OrderedJson::object();
  body["reason"] = std::string(reason);
  auto answer = post(base, bearer, agent, "contexts", body, bounds);
  // `post` returns URL and transport failures the same way, so this prefix covers both.
  if (!answer) return core::Err("reserve chat context: " + answer.error());
  auto json = QTRY(room_json(*answer, "reserve chat context"));
  if (json.is_object()) {
    auto it = json.find("context_id");
    // A missing key, a non-string value and an empty string all fall through to the same error.
    if (it != json.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return it->get<std::string>();
  }
  return core::Err(std::string("reserve chat context: response missing context_id"));
}

core::Result<core::json::OrderedJson> chat_warm_intent(
    std::string_view base, std::string_view bearer, std::string_view agent,
    std::string_view context_id, std::string_view reason, const RequestBounds& bounds) {
  core::json::OrderedJson body = core::json::OrderedJson::object();
  body["context_id"] = std::string(context_id);
  body["reason"] = std::string(reason);
  body["surface"] = "chat";
  auto answer = post(base, bearer, agent, "warm-intents", body, bounds);
  if (!answer) return core::Err("chat warm intent: " + answer.error());
  return room_json(*answer, "chat warm intent");
}

}  // namespace coordinator
