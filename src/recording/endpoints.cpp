/*
 * Builds the recording service's addresses and turns its replies into either a JSON object or a
 * text for the page. exchange() sends a request, gathers the body under a size limit and hands
 * status and body to recording_response(), which passes failures to recording_error() for their
 * wording. The session id check lives here too.
 */
#include "recording/endpoints.hpp"

#include "coordinator/answers.hpp"
#include "coordinator/http.hpp"
#include "core/encoding.hpp"

namespace recording {

// Accepts only an http or https base with a host and no user name or password; its query and
// fragment are dropped.
core::Result<url::Url> recording_url(std::string_view base,
                                     const std::vector<std::string_view>& segments) {
  auto invalid = [] { return core::Err(std::string("Invalid recording route")); };
  auto parsed = url::parse(base);
  if (!parsed) return invalid();
  url::Url u = std::move(*parsed);
  if ((u.scheme != "http" && u.scheme != "https") || !u.username.empty() || !u.password.empty())
    return invalid();
  u.query.reset();
  u.fragment.reset();
  if (u.opaque_path || !u.host) return invalid();
  if (!u.path.empty() && u.path.back().empty()) u.path.pop_back();
  for (auto s : segments) u.push_segment(s);
  return u;
}

core::Result<std::string> session_id(const nlohmann::json& payload) {
  if (!payload.is_object()) return core::Err(std::string("Recording is missing"));
  auto it = payload.find("session_id");
  if (it == payload.end() || !it->is_string())
    return core::Err(std::string("Recording is missing"));
  const auto& id = it->get_ref<const std::string&>();
  // 35 characters are "rs_" and 32 hexadecimal digits, so the loop starts at index 3.
  bool ok = id.size() == 35 && id.starts_with("rs_");
  for (std::size_t i = 3; ok && i < id.size(); ++i) ok = core::encoding::hex_digit(id[i]) >= 0;
  if (!ok) return core::Err(std::string("Invalid recording"));
  return id;
}

// `detail` may be a plain string or an object with message and code; in any other shape the
// default message stands.
std::string recording_error(long status, const OJ& value) {
  std::string message = "Recording could not be saved";
  const OJ* detail = nullptr;
  if (value.is_object())
    if (auto it = value.find("detail"); it != value.end()) detail = &*it;
  bool denied = false;
  if (detail && detail->is_string()) {
    message = detail->get<std::string>();
  } else if (detail && detail->is_object()) {
    if (auto m = detail->find("message"); m != detail->end() && m->is_string())
      message = m->get<std::string>();
    if (auto c = detail->find("code"); c != detail->end() && c->is_string())
      denied = c->get<std::string>() == "recording_capture_denied";
  }
  // An expired session is not withdrawn access: the page keeps its audio and
  // uploads it after the next sign-in, so this failure must read as one to
  // retry, whatever the body says.
  if (status == 401) return std::string(coordinator::kSessionExpired);
  // The kAccessChanged prefix marks lost access. A 409 with code recording_capture_denied gets it
  // as well, while a plain 500 returns its message alone.
  if (status == 403 || status == 404 || denied) return std::string(kAccessChanged) + message;
  return message;
}

core::Result<OJ> recording_response(long status, std::string_view body) {
  auto parsed = coordinator::read_body(body);
  if (status >= 200 && status <= 299) {
    if (parsed && parsed->is_object()) return std::move(*parsed);
    return core::Err(std::string("Recording service returned an invalid response. Try again."));
  }
  if (parsed) return core::Err(recording_error(status, *parsed));
  // A body that cannot be parsed still goes through recording_error, so a 404 keeps its prefix and
  // a 401 its session text; a 502 reads "Recording service returned HTTP 502. Try again."
  OJ stand_in = {
      {"detail", "Recording service returned HTTP " + std::to_string(status) + ". Try again."}};
  return core::Err(recording_error(status, stand_in));
}

// `answered` tells the caller whether the service replied at all. If the send fails before any
// head arrives, it is not set here and `result` keeps its initial value.
Exchange exchange(net::Request request) {
  Exchange out;
  std::string body;
  bool too_large = false;
  request.on_head = [&](long status, const net::ResponseHeaders&) {
    out.answered = true;
    out.status = status;
    return true;
  };
  request.on_chunk = [&](std::string_view chunk) {
    // Tested before appending, so the body held in memory never grows beyond kMaxReply.
    if (body.size() + chunk.size() > kMaxReply) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  auto sent = coordinator::http().send(request);
  // Tested before the send's own result, so that stopping at the limit is not reported as an
  // interruption.
  if (too_large) {
    out.answered = true;
    out.result = core::Err(std::string("Recording response exceeded the size limit"));
  } else if (!sent) {
    if (out.answered)
      out.result = core::Err(std::string("Recording response was interrupted. Try again."));
  } else {
    out.answered = true;
    out.status = sent->status;
    // Streamed, the reply's body (an error's, cut at the client's quote
    // limit, too) arrives only through the chunk handler.
    out.result = recording_response(sent->status, body);
  }
  return out;
}

}  // namespace recording
