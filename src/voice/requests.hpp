#pragma once
// The page's voice requests: nine operations of the tenant's voice service,
// the policy gate on those that carry the user's words or audio, at most
// eight pending at once (each cancellable by its id), JSON replies (two of
// them patched for this client) and spoken replies forwarded frame by frame
// as raw byte messages.
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app_state/app_state.hpp"
#include "coordinator/sessions.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace voice {

struct VoiceRoute {
  std::string_view path;  // after the tenant base
  int timeout_seconds = 0;
  std::string_view method;
  bool gated = false;  // asks the privacy policy first
};

// Exact, byte-for-byte names; any other has no route.
std::optional<VoiceRoute> voice_route(std::string_view operation);

inline constexpr std::size_t kMaxPayload = 5'200'000;  // compact JSON text
inline constexpr std::size_t kMaxSpeech = 6'000'000;   // one spoken reply
inline constexpr std::size_t kMaxContextValue = 200;

inline constexpr std::string_view kCancelled = "Voice request cancelled";
inline constexpr std::string_view kBusy = "Voice is busy";
inline constexpr std::string_view kNeedsDirect =
    "Voice on your hardware needs a direct connection to your Homeward. Corvane relay is "
    "disabled for this audio.";
inline constexpr std::string_view kPolicyUnchecked = "Voice privacy settings could not be checked";

// The tenant session a request runs in, resolved only once it was accepted.
using SessionSource = std::function<core::Result<coordinator::TenantSession>()>;
// Hands one raw byte message to the page; false once the page's channel is gone.
using ByteSink = std::function<bool(std::string_view bytes)>;

struct VoiceCall {
  std::string id;  // as the page sent it
  std::string operation;
  nlohmann::json payload;                 // null when none was sent
  std::optional<nlohmann::json> context;  // absent or null: none
};

// Accepts, runs and settles one request: the id is registered in `state`
// before any network work and removed before this returns. A spoken reply
// goes to `on_chunk`, one message per data frame and an empty one at the
// end, and the result is then {}.
core::Result<core::json::OrderedJson> voice_request(app_state::AppState& state,
                                                    const VoiceCall& call,
                                                    const SessionSource& session,
                                                    const ByteSink& on_chunk);

// The query suffix of a context ("" or "?agent=…&room=…"), or
// "Invalid voice context".
core::Result<std::string> context_query(const std::optional<nlohmann::json>& context);

}  // namespace voice
