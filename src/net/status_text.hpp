#pragma once
// Standard reason phrases of HTTP statuses, for error texts such as
// "404 Not Found".
#include <optional>
#include <string>
#include <string_view>

namespace net {

// The standard reason phrase of `status`, none when it has none.
std::optional<std::string_view> reason_phrase(long status);

// The three-digit code, a blank and the reason phrase; "<unknown status code>"
// takes the phrase's place when the status has none.
std::string status_text(long status);

}  // namespace net
