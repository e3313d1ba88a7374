#pragma once
// A room's live transcript: the catch-up read from the start or after a
// revision, one message's revision history, and the correction of one
// message. The path comes from the page and goes into the URL as it is, so
// it must be one of four exact forms before anything is sent.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "recording/endpoints.hpp"
#include "voice/requests.hpp"

namespace recording {

inline constexpr std::size_t kMaxRoomId = 200;
inline constexpr std::size_t kMaxCorrection = 20'000;  // compact JSON text
inline constexpr int kTranscriptSeconds = 20;
// Transcript calls waiting on the service at once; one more is refused
// with "Transcript is busy".
inline constexpr std::size_t kMaxPendingTranscripts = 8;

// A decimal that fits in 64 unsigned bits, with at most a leading "+".
bool transcript_number(std::string_view text);

// "Invalid Room" or "Invalid transcript request" when the arguments break
// the rules; none when they hold.
std::optional<std::string> check_transcript_request(std::string_view room_id, std::string_view path,
                                                    const std::optional<nlohmann::json>& body);

core::Result<OJ> transcript_request(const voice::SessionSource& session, const std::string& room_id,
                                    const std::string& path,
                                    const std::optional<nlohmann::json>& body);

}  // namespace recording
