#include "recording/requests.hpp"

#include "core/encoding.hpp"
#include "core/json_text.hpp"
#include "voice/pending.hpp"
#include "voice/policy.hpp"
#include "voice/timing.hpp"

namespace recording {
namespace {

bool whole_number(const nlohmann::json* v) {
  return v && (v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0));
}

const nlohmann::json* member(const nlohmann::json& payload, const char* key) {
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(key);
  return it == payload.end() ? nullptr : &*it;
}

// `agent` and `room` of 1 to 200 bytes, in that order; others left out.
void add_policy_scope(url::Url& policy, const std::optional<nlohmann::json>& context) {
  if (!context || !context->is_object()) return;
  for (const char* key : {"agent", "room"}) {
    const auto* v = member(*context, key);
    if (!v || !v->is_string()) continue;
    const auto& text = v->get_ref<const std::string&>();
    if (!text.empty() && text.size() <= 200) policy.append_query_pair(key, text);
  }
}

}  // namespace

core::Result<OJ> recording_request(const voice::SessionSource& source, const std::string& operation,
                                   const nlohmann::json& payload,
                                   const std::optional<nlohmann::json>& context) {
  if (core::json::dump(payload).size() > kMaxPayload)
    return core::Err("Recording chunk is too large");
  static voice::PendingCap pending(kMaxPendingRequests);
  const auto place = pending.admit();
  if (!place) return core::Err("Recording is busy");
  auto session = QTRY(source());
  const bool own_hardware = voice::on_own_hardware(session.route);

  const bool create = operation == "create", list = operation == "list",
             requests = operation == "requests", get = operation == "get",
             stop = operation == "stop", audio = operation == "audio",
             finish = operation == "finish-accepted";
  if (!(create || list || requests || get || stop || audio || finish))
    return core::Err("Unknown recording operation");
  std::string id;
  if (get || stop || audio || finish) id = QTRY(session_id(payload));
  std::vector<std::string_view> segments{"me", "recordings"};
  if (requests) segments.push_back("requests");
  if (!id.empty()) segments.push_back(id);
  if (stop || audio || finish) segments.push_back(operation);
  url::Url endpoint = QTRY(recording_url(session.base, segments));
  url::Url policy = QTRY(recording_url(session.base, {"me", "voice-conversation", "policy"}));

  if (create || audio) {
    add_policy_scope(policy, context);
    auto direct = voice::direct_required(policy.href(), session.bearer);
    if (!direct) {
      // A 401 is an expired session, which must not end a capture.
      const long s = direct.error().status;
      if (direct.error().kind == voice::PolicyFailure::Kind::refused && (s == 403 || s == 404))
        return core::Err("Access changed: Recording privacy settings could not be checked");
      return core::Err("Recording privacy settings could not be checked");
    }
    if (*direct && !own_hardware)
      return core::Err("Recording on your hardware requires a direct connection to your Homeward");
  }

  net::Request request;
  if (list || requests || get) {
    request.method = "GET";
    for (const char* key : {"agent", "context_id"})
      if (const auto* v = member(payload, key); v && v->is_string())
        endpoint.append_query_pair(key, v->get_ref<const std::string&>());
  } else if (audio) {
    const auto* sequence = member(payload, "sequence");
    if (!whole_number(sequence)) return core::Err("Invalid recording sequence");
    endpoint.append_query_pair("sequence", std::to_string(sequence->get<std::uint64_t>()));
    const auto* started = member(payload, "started_at_ms");
    if (!whole_number(started)) return core::Err("Invalid recording sequence");
    endpoint.append_query_pair("started_at_ms", std::to_string(started->get<std::uint64_t>()));
    const auto* pcm = member(payload, "pcm_base64");
    if (!pcm || !pcm->is_string()) return core::Err("Missing audio");
    auto bytes = core::encoding::base64_decode(pcm->get_ref<const std::string&>());
    if (!bytes) return core::Err("Invalid audio");
    request.method = "POST";
    request.header("Content-Type", "application/octet-stream");
    request.body = std::move(*bytes);
  } else {
    nlohmann::json body = payload;
    if (body.is_object()) body.erase("session_id");
    request.method = "POST";
    request.json(core::json::dump(body));
  }
  request.url = endpoint.href();
  request.bearer(session.bearer);
  request.timeout = voice::seconds(kRequestSeconds);

  Exchange sent = exchange(std::move(request));
  if (!sent.answered)
    return core::Err("Connection interrupted. Pending audio is still on this device.");
  if (sent.status == 403) voice::forget_policy(policy.href());
  return std::move(*sent.result);
}

}  // namespace recording
