#pragma once
// One recorded clip (16 kHz mono 16-bit PCM as Base64, at most two minutes)
// transcribed in one request. It asks the privacy policy itself on every
// call, without the cache, and takes no agent or room.
#include <cstddef>
#include <string>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "voice/requests.hpp"

namespace voice {

inline constexpr std::size_t kMaxClipText = 5'120'000;
// Clips being transcribed at once; one more is refused with "Voice is busy",
// as a voice request past the pending ones is.
inline constexpr std::size_t kMaxPendingClips = 8;

core::Result<core::json::OrderedJson> transcribe_voice(const std::string& pcm_base64,
                                                       const SessionSource& session);

}  // namespace voice
