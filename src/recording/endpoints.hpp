#pragma once
// What every call to the recording service shares: the endpoint URL under
// the tenant base, the recording session id the page names, one exchange
// whose reply is read under a 2,000,000-byte cap, and the mapping of a reply
// to a JSON object or one error text. The page recognises some of these
// texts by their words ("Access changed:" ends a capture), so they are kept
// exactly.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"
#include "url/url.hpp"

namespace recording {

using OJ = core::json::OrderedJson;

inline constexpr std::size_t kMaxReply = 2'000'000;
inline constexpr std::string_view kAccessChanged = "Access changed: ";

// The tenant base (user name, password, query and fragment not allowed or
// dropped) with the segments appended, each escaped as one segment; or
// "Invalid recording route".
core::Result<url::Url> recording_url(std::string_view base,
                                     const std::vector<std::string_view>& segments);

// The payload's `session_id`: "rs_" and 32 hexadecimal digits, unchanged;
// "Recording is missing" when it is no text, "Invalid recording" when it is
// malformed.
core::Result<std::string> session_id(const nlohmann::json& payload);

// The text of a refusal: `detail`, or `detail.message`, else "Recording
// could not be saved"; behind "Access changed: " for 403, 404 and the code
// `recording_capture_denied`. A 401 is the expired session's own text, which
// the page retries after sign-in rather than end the capture.
std::string recording_error(long status, const OJ& value);
// A 2xx reply must be a JSON object; any other is mapped by `recording_error`.
core::Result<OJ> recording_response(long status, std::string_view body);

// One exchange with the service. `answered` is false when no reply head
// arrived (the caller names that failure); otherwise `result` holds the
// mapped reply or the read failure, and `status` the reply's status.
struct Exchange {
  bool answered = false;
  long status = 0;
  std::optional<core::Result<OJ>> result;
};
Exchange exchange(net::Request request);

}  // namespace recording
