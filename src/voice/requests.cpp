/*
 * Carries one voice operation from the page to the tenant's service and brings its reply back.
 * voice_request checks the call, claims a pending place under its id and passes it to run, which
 * resolves the session, applies the policy gate and sends. JSON replies are read whole and two
 * kinds are adjusted by patched, while speech goes out through the byte sink as it arrives. After
 * the policy check and after the send, cancellation is looked at before the result, so a cancelled
 * call reports that and not a network failure.
 */
#include "voice/requests.hpp"

#include <array>
#include <utility>

#include "a2a/turn.hpp"
#include "coordinator/answers.hpp"
#include "coordinator/http.hpp"
#include "core/json_text.hpp"
#include "net/http_client.hpp"
#include "url/url.hpp"
#include "voice/policy.hpp"
#include "voice/timing.hpp"

namespace voice {
namespace {

using OJ = core::json::OrderedJson;

// Each row gives path, seconds allowed, method and whether the policy gate applies: "turn" gets 4
// s, "speech" 110 s. A new operation that carries words or audio needs the last member true, since
// run asks the policy on that flag alone.
constexpr std::array<std::pair<std::string_view, VoiceRoute>, 9> kRoutes{{
    {"capabilities", {"/me/voice-conversation", 110, "GET", false}},
    {"language", {"/me/voice-conversation/language", 10, "GET", false}},
    {"language-set", {"/me/voice-conversation/language", 10, "PUT", false}},
    {"turn", {"/me/voice-conversation/turn", 4, "POST", true}},
    {"detect", {"/me/voice-conversation/detect", 8, "POST", true}},
    {"review", {"/me/voice-conversation/review", 110, "POST", true}},
    {"speech", {"/me/voice-conversation/speech", 110, "POST", true}},
    {"transcribe", {"/me/voice-transcription/clip", 110, "POST", true}},
    {"transcription-session", {"/me/voice-conversation/transcription-session", 110, "POST", true}},
}};

constexpr std::string_view kUnavailable = "Voice connection is unavailable";
constexpr std::string_view kInChat =
    "Voice connection is unavailable. Your conversation is in chat.";
constexpr std::string_view kInvalidRoute = "Invalid voice route";
constexpr std::string_view kInvalidResponse = "Invalid voice response";
constexpr std::string_view kTooLarge = "Spoken response is too large";
constexpr std::string_view kWindowClosed = "Voice window closed";
constexpr std::string_view kInterrupted = "Speech connection interrupted";
constexpr std::string_view kHardwareMessage =
    "Voice on your hardware needs a direct connection to your Homeward.";

core::Unexpected<std::string> fail(std::string_view text) {
  return core::Err(std::string(text));
}

// The refusal's own `detail` text, else the chat fallback.
std::string refusal_text(std::string_view body) {
  if (auto doc = coordinator::read_body(body); doc && doc->is_object()) {
    auto d = doc->find("detail");
    if (d != doc->end() && d->is_string()) return d->get<std::string>();
  }
  return std::string(kInChat);
}

core::Result<OJ> patched(std::string_view operation, OJ reply, const url::Url& base,
                         bool own_hardware) {
  if (operation != "capabilities" && operation != "transcription-session") return reply;
  if (reply.is_null()) reply = OJ::object();
  if (!reply.is_object()) return reply;  // nothing to add members to; the page reads it as is
  if (operation == "capabilities") {
    // "capabilities" is not gated in kRoutes, so the hardware rule is applied to its reply
    // instead: the page is told that voice is unavailable rather than being refused.
    if (demands_direct(reply) && !own_hardware) {
      reply["available"] = false;
      reply["message"] = std::string(kHardwareMessage);
    }
    if (base.scheme != "https") reply["transcription_streaming"] = false;
    return reply;
  }
  // The base's host carries over while its path is replaced: an https base with path "/t/x" gives
  // a wss URL with path "/v1/voice-talk/stream". A scheme other than http or https has no socket
  // form and fails.
  url::Url socket = base;
  if (socket.scheme == "https")
    socket.scheme = "wss";
  else if (socket.scheme == "http")
    socket.scheme = "ws";
  else
    return fail(kInvalidRoute);
  socket.path = {"v1", "voice-talk", "stream"};
  socket.query.reset();
  socket.fragment.reset();
  reply["websocket_url"] = socket.href();
  return reply;
}

// The request once accepted; `cancel` ends it at its next wait.
core::Result<OJ> run(const VoiceCall& call, const std::string& payload, const VoiceRoute& route,
                     const core::CancellationToken& cancel, const SessionSource& source,
                     const ByteSink& on_chunk) {
  auto session = QTRY(source());
  if (cancel.is_cancelled()) return fail(kCancelled);
  const bool own_hardware = on_own_hardware(session.route);
  auto base = url::parse(session.base);
  if (!base) return fail(kInvalidRoute);
  // The same suffix goes on the policy URL and on the request, so the policy asked is that of the
  // context sent, and answers are cached per context.
  const std::string suffix = QTRY(context_query(call.context));
  const std::string policy_url = session.base + "/me/voice-conversation/policy" + suffix;

  if (route.gated) {
    auto direct = direct_required(policy_url, session.bearer, cancel);
    if (cancel.is_cancelled()) return fail(kCancelled);
    // An unanswered policy question refuses the request rather than letting it through; the
    // payload has not been sent at this point.
    if (!direct) return fail(kPolicyUnchecked);
    if (*direct && !own_hardware) return fail(kNeedsDirect);
  }

  net::Request request;
  request.method = std::string(route.method);
  request.url = session.base + std::string(route.path) + suffix;
  request.bearer(session.bearer);
  if (route.method != "GET") request.json(payload);
  request.timeout = seconds(route.timeout_seconds);
  request.cancel = cancel;

  const bool speech = call.operation == "speech";
  long status = 0;
  bool head = false;
  std::string refusal;
  std::size_t total = 0;
  std::optional<std::string_view> stopped;
  request.on_head = [&](long s, const net::ResponseHeaders&) {
    head = true;
    status = s;
    return true;
  };
  if (speech) {
    request.on_chunk = [&](std::string_view chunk) {
      // With on_chunk set, the text of a refusal arrives here too, so it is collected for
      // refusal_text instead of being passed to the page as audio.
      if (status < 200 || status > 299) {
        refusal.append(chunk);
        return true;
      }
      if (chunk.empty()) return true;  // an empty message would end the reply early
      // Counted before forwarding: a reply of exactly 6,000,000 bytes passes, and the chunk that
      // goes past the limit is held back, though earlier ones have already reached the page.
      total += chunk.size();
      if (total > kMaxSpeech) {
        stopped = kTooLarge;
        return false;
      }
      if (!on_chunk(chunk)) {
        stopped = kWindowClosed;
        return false;
      }
      return true;
    };
  }

  auto answer = coordinator::http().send(request);
  if (cancel.is_cancelled()) return fail(kCancelled);
  // Must be tested before `answer`: a callback that returned false ended the transfer itself, and
  // its reason would otherwise be lost behind a connection error.
  if (stopped) return fail(*stopped);
  if (!answer) {
    if (!head) return fail(kUnavailable);
    // Drops a held non-direct answer, so the next gated request in this context asks the policy
    // again instead of reusing it for the rest of its 3 s.
    if (status == 403) forget_policy(policy_url);
    if (status < 200 || status > 299) return fail(kInChat);
    return fail(speech ? kInterrupted : kInvalidResponse);
  }
  if (!answer->success()) {
    if (answer->status == 403) forget_policy(policy_url);
    return core::Err(refusal_text(speech ? std::string_view(refusal) : answer->body));
  }
  if (speech) {
    if (!on_chunk({})) return fail(kWindowClosed);
    return OJ::object();
  }
  auto reply = coordinator::read_body(answer->body);
  if (!reply) return fail(kInvalidResponse);
  auto again = url::parse(session.base);
  if (!again) return fail(kInvalidRoute);
  return patched(call.operation, std::move(*reply), *again, own_hardware);
}

}  // namespace

std::optional<VoiceRoute> voice_route(std::string_view operation) {
  for (const auto& [name, route] : kRoutes)
    if (name == operation) return route;
  return std::nullopt;
}

// {"agent": "a1", "room": "r2"} gives "?agent=a1&room=r2", and an empty agent is left out, giving
// "?room=r2". The length limit counts bytes before encoding.
core::Result<std::string> context_query(const std::optional<nlohmann::json>& context) {
  if (!context || context->is_null()) return std::string();
  if (!context->is_object()) return core::Err(std::string("Invalid voice context"));
  std::string query;
  // A sorted object: `agent` comes before `room`.
  for (const auto& [key, value] : context->items()) {
    if ((key != "agent" && key != "room") || !value.is_string())
      return core::Err(std::string("Invalid voice context"));
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() > kMaxContextValue) return core::Err(std::string("Invalid voice context"));
    if (text.empty()) continue;
    if (!query.empty()) query += '&';
    query += url::form_encode(key) + "=" + url::form_encode(text);
  }
  return query.empty() ? std::string() : "?" + query;
}

core::Result<OJ> voice_request(app_state::AppState& state, const VoiceCall& call,
                               const SessionSource& session, const ByteSink& on_chunk) {
  auto route = voice_route(call.operation);
  if (!route) return fail("Unknown voice operation");
  if (!a2a::is_uuid_text(call.id)) return fail("Invalid voice request");
  // Written once: the limit is judged on the very text that is sent.
  const std::string payload = core::json::dump(call.payload);
  if (payload.size() > kMaxPayload) return fail("Invalid voice request");
  core::CancellationToken cancel;
  // A refused call returns without finish_voice, as it holds no place of its own. Past this line
  // finish_voice has to follow whatever run returned, or the id would stay registered.
  if (!state.admit_voice(call.id, cancel)) return fail(kBusy);
  auto outcome = run(call, payload, *route, cancel, session, on_chunk);
  state.finish_voice(call.id);
  return outcome;
}

}  // namespace voice
