#pragma once
// How coordinator answers become results and error texts: 401 is an expired
// session, other failures the server's string `detail` or the operation's
// label, "returned" and the status ("POST /jobs returned 503 Service
// Unavailable"). Every mapper below has the shape of `AnswerMap`, so a
// request names the one its answer is read with.
#include <optional>
#include <string>
#include <string_view>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"

namespace coordinator {

inline constexpr std::string_view kSessionExpired = "session expired — sign in again";
inline constexpr std::string_view kDecodeError = "error decoding response body";

using AnswerMap = core::Result<core::json::OrderedJson> (*)(const net::Response& answer,
                                                            std::string_view label);

// A refusal as above; a 2xx answer must be JSON, else the decoding error.
core::Result<core::json::OrderedJson> room_json(const net::Response& answer,
                                                std::string_view label);
// As `room_json`, but a 2xx answer without a JSON body gives JSON null.
core::Result<core::json::OrderedJson> accepted_json(const net::Response& answer,
                                                    std::string_view label);
// As `room_json`, read by the strict reader (its nesting and size caps
// checked before any value is built), except that a 2xx answer with an empty
// body is an accepted request and gives null: the coordinator answers many
// writes with 204, and a caller that read that as a failure would send the
// same change a second time. A refusal whose body the reader refuses reads as
// one without a `detail`.
core::Result<core::json::OrderedJson> answer_json(const net::Response& answer,
                                                  std::string_view label);

// An answer body read by the strict reader (its nesting and size caps
// checked before any value is built); none when it is no JSON text within
// them. Every body from outside is read here or by the reader itself, never
// by a parser without a depth cap: a tree 100,000 levels deep would bring
// down whichever thread later writes it out.
std::optional<core::json::OrderedJson> read_body(std::string_view body);
// The same, for a caller that takes a body that is no JSON as an answer of
// its own (null, say): a body nested past the cap is still no answer at all,
// and fails with the decoding error and the reader's text.
core::Result<std::optional<core::json::OrderedJson>> read_body_capped(std::string_view body);
// True when a body holds nothing but white space (a 204 above all).
bool empty_body(const net::Response& answer);
// Whether `text` is one JSON value within the strict reader's caps.
bool readable_json(std::string_view text);
// The answer as it came, for commands that hand the page the text: the body
// as one string (bytes that are no UTF-8 replaced), or null for an empty
// body, so an accepted change does not look like a body the page fails to
// parse.
core::json::OrderedJson text_or_null(const net::Response& answer);

// The structured failure of a desktop-viewer token request.
struct DesktopTokenError {
  std::string code;    // 1 to 64 bytes
  std::string reason;  // 1 to 256 bytes
  bool retryable = false;
  bool operator==(const DesktopTokenError&) const = default;
};
// {"code":…,"reason":…,"retryable":…}
core::json::OrderedJson to_json(const DesktopTokenError& error);
DesktopTokenError desktop_token_error(long status, std::string_view body);

}  // namespace coordinator
