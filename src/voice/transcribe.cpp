/*
 * Sends one clip for transcription through two requests on one session: first the policy, then the
 * audio. Each check returns early, so no audio leaves before the policy has been read and the
 * route accepted. The size and busy checks come before the session is even asked for.
 */
#include "voice/transcribe.hpp"

#include "coordinator/answers.hpp"
#include "coordinator/http.hpp"
#include "core/json_text.hpp"
#include "net/http_client.hpp"
#include "voice/pending.hpp"
#include "voice/policy.hpp"
#include "voice/timing.hpp"

namespace voice {

core::Result<core::json::OrderedJson> transcribe_voice(const std::string& pcm_base64,
                                                       const SessionSource& source) {
  // The limit counts Base64 characters: 120 s × 16,000 samples × 2 bytes is 3,840,000 bytes,
  // encoded as 5,120,000.
  if (pcm_base64.size() > kMaxClipText)
    return core::Err(std::string("Voice input is limited to two minutes"));
  // Static, so that all calls in the process share one cap.
  static PendingCap pending(kMaxPendingClips);
  const auto place = pending.admit();
  if (!place) return core::Err(std::string(kBusy));
  auto session = QTRY(source());

  auto ask = net::Request::get(session.base + "/me/voice-conversation/policy");
  ask.bearer(session.bearer);
  ask.timeout = seconds(kPolicyTimeoutSeconds);
  ask.max_body = std::size_t(1) << 20;
  auto policy = coordinator::http().send(ask);
  // A policy that cannot be fetched refuses the clip; it is never taken as permission.
  if (!policy || !policy->success()) return core::Err(std::string(kPolicyUnchecked));
  auto doc = coordinator::read_body(policy->body);
  if (!doc) return core::Err(std::string("Invalid voice policy"));
  if (demands_direct(*doc) && !on_own_hardware(session.route))
    return core::Err(std::string("Customer-only voice requires a direct Customer Cell connection"));

  auto clip = net::Request::post(session.base + "/me/voice-transcription/clip");
  clip.bearer(session.bearer);
  clip.json(core::json::dump(nlohmann::json{{"pcm_base64", pcm_base64}}));
  clip.timeout = seconds(110);
  auto answer = coordinator::http().send(clip);
  if (!answer)
    return core::Err(std::string("Voice transcription is unavailable. Please try again."));
  return coordinator::room_json(*answer, "voice transcription");
}

}  // namespace voice
