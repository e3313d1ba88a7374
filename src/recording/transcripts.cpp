/*
 * Reads or corrects a room's transcript with a single request. Room id, path and body are checked
 * first, since room and path are joined into the URL without escaping; only then are a pending
 * place and a session taken. The reply is gathered chunk by chunk under the shared size cap,
 * parsed, and returned as it is or mapped to an error text by its status.
 */
#include "recording/transcripts.hpp"

#include <limits>

#include "coordinator/answers.hpp"
#include "coordinator/http.hpp"
#include "core/json_text.hpp"
#include "voice/pending.hpp"
#include "voice/timing.hpp"

namespace recording {

bool transcript_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value never wraps. The largest accepted number is
    // 18446744073709551615: at 1844674407370955161 a final 5 passes, as the bound is that same
    // number, while a final 6 lowers the bound to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

std::optional<std::string> check_transcript_request(std::string_view room_id, std::string_view path,
                                                    const std::optional<nlohmann::json>& body) {
  bool room_ok = !room_id.empty() && room_id.size() <= kMaxRoomId;
  for (char c : room_id)
    room_ok = room_ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-');
  if (!room_ok) return std::string("Invalid Room");
  constexpr std::string_view after = "live?after_revision=";
  constexpr std::string_view history = "/history";
  bool ok;
  if (!body || body->is_null()) {
    // Without a body, the accepted paths look like live, live?after_revision=7 and 7/history. With
    // one, only a bare number such as 7 is accepted.
    ok = path == "live" ||
         (path.starts_with(after) && transcript_number(path.substr(after.size()))) ||
         (path.ends_with(history) &&
          transcript_number(path.substr(0, path.size() - history.size())));
  } else {
    ok = transcript_number(path) && core::json::dump(*body).size() <= kMaxCorrection;
  }
  if (!ok) return std::string("Invalid transcript request");
  return std::nullopt;
}

core::Result<OJ> transcript_request(const voice::SessionSource& source, const std::string& room_id,
                                    const std::string& path,
                                    const std::optional<nlohmann::json>& body) {
  if (auto refused = check_transcript_request(room_id, path, body)) return core::Err(*refused);
  static voice::PendingCap pending(kMaxPendingTranscripts);
  const auto place = pending.admit();
  if (!place) return core::Err(std::string("Transcript is busy"));
  auto session = QTRY(source());
  // Trailing slashes go first, so that the join below puts exactly one slash before rooms.
  std::string base = session.base;
  while (!base.empty() && base.back() == '/') base.pop_back();

  net::Request request;
  request.url = base + "/rooms/" + room_id + "/transcript/" + path;
  request.bearer(session.bearer);
  request.timeout = voice::seconds(kTranscriptSeconds);
  // The same test for a null body as in the check above; a null body that passed as a read must
  // not be sent as a correction.
  if (body && !body->is_null()) {
    request.method = "PATCH";
    request.json(core::json::dump(*body));
  }
  // Capped like every other reply of the service, though nothing bounds a
  // transcript's length on the service's side.
  std::string text;
  bool too_large = false;
  request.on_chunk = [&](std::string_view chunk) {
    if (text.size() + chunk.size() > kMaxReply) {
      too_large = true;
      return false;
    }
    text.append(chunk);
    return true;
  };
  auto sent = coordinator::http().send(request);
  // Looked at before the send result, because returning false from the chunk callback stops the
  // transfer, and that must read as a size error and not as an interrupted connection.
  if (too_large) return core::Err(std::string("Recording response exceeded the size limit"));
  if (!sent) return core::Err(std::string("Transcript connection interrupted"));
  // The body is parsed before the status is looked at, because the error text of a refusal is
  // taken from the parsed value.
  auto value = coordinator::read_body(text);
  if (!value) return core::Err(std::string("Invalid transcript response"));
  if (sent->success()) return std::move(*value);
  return core::Err(recording_error(sent->status, *value));
}

}  // namespace recording
