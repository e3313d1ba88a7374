#pragma once
// The page's recording operations, forwarded to the recording service under
// the tenant base's `me/recordings`: create, list, requests, get, stop, audio
// and finish-accepted. Creating a recording and uploading its audio ask the
// voice privacy policy first. The same routine reads recordings for the
// recorder bridge and the transcript download.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "recording/endpoints.hpp"
#include "voice/requests.hpp"

namespace recording {

inline constexpr std::size_t kMaxPayload = 1'400'000;  // compact JSON text
inline constexpr int kRequestSeconds = 110;
// Calls waiting on the service at once, the record reads of the recorder
// bridge and the transcript download among them; one more is refused with
// "Recording is busy".
inline constexpr std::size_t kMaxPendingRequests = 8;

core::Result<OJ> recording_request(const voice::SessionSource& session,
                                   const std::string& operation, const nlohmann::json& payload,
                                   const std::optional<nlohmann::json>& context);

}  // namespace recording
