/*
 * Turns one recording call from the page into at most one exchange with the recording service. The
 * operation picks the path, the method and what goes into the query or body. Create and audio
 * first ask the privacy policy whether a direct connection is required, and end there when the
 * session's route does not meet it. A successful create stores its scope under the new session id,
 * and a later upload that brings no scope reads it back, so calls are linked through state that
 * lasts for the whole process.
 */
#include "recording/requests.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "core/encoding.hpp"
#include "core/json_text.hpp"
#include "voice/pending.hpp"
#include "voice/policy.hpp"
#include "voice/timing.hpp"

namespace recording {
namespace {

// True for a non-negative integer, so that the later read as 64 unsigned bits keeps the value: 7
// passes, while -1, 7.0, a text and a null pointer (an absent member) do not.
bool whole_number(const nlohmann::json* v) {
  return v && (v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0));
}

// A payload that is no object gives null just as an absent key does. The pointer borrows from the
// payload and must not outlive it.
const nlohmann::json* member(const nlohmann::json& payload, const char* key) {
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(key);
  return it == payload.end() ? nullptr : &*it;
}

// A recording's scope for the privacy check: `agent` and `room` of 1 to
// 200 bytes, in that order; others left out.
using Scope = std::vector<std::pair<std::string, std::string>>;

Scope policy_scope(const std::optional<nlohmann::json>& context) {
  Scope scope;
  if (!context || !context->is_object()) return scope;
  for (const char* key : {"agent", "room"}) {
    const auto* v = member(*context, key);
    if (!v || !v->is_string()) continue;
    const auto& text = v->get_ref<const std::string&>();
    if (!text.empty() && text.size() <= 200) scope.emplace_back(key, text);
  }
  return scope;
}

// The scope each recording was created under, by session id, so that an
// upload that names none is still checked against the policy its recording
// was started with rather than the account's default one. The oldest go
// first past the bound.
class CreatedScopes {
 public:
  static constexpr std::size_t kMax = 256;
  void remember(const std::string& id, Scope scope) {
    std::lock_guard lock(m_);
    // A known id keeps its place in the queue and only its scope is replaced, so queue and map
    // hold the same ids, once each. With 256 stored, a new id pushes out the one that was added
    // first.
    if (!scopes_.contains(id)) order_.push_back(id);
    scopes_[id] = std::move(scope);
    while (order_.size() > kMax) {
      scopes_.erase(order_.front());
      order_.pop_front();
    }
  }
  // Returns a copy, because another call may evict the entry as soon as the lock is released. An
  // unknown id gives an empty scope, which adds no pairs to the policy URL.
  Scope of(const std::string& id) const {
    std::lock_guard lock(m_);
    auto it = scopes_.find(id);
    return it == scopes_.end() ? Scope{} : it->second;
  }

 private:
  mutable std::mutex m_;
  std::map<std::string, Scope> scopes_;
  std::deque<std::string> order_;
};

CreatedScopes& created_scopes() {
  static CreatedScopes scopes;
  return scopes;
}

// The session id a `create` reply names, or none.
std::optional<std::string> created_id(const OJ& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto session = reply.find("session");
  if (session == reply.end() || !session->is_object()) return std::nullopt;
  auto id = session->find("id");
  if (id == session->end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

}  // namespace

core::Result<OJ> recording_request(const voice::SessionSource& source, const std::string& operation,
                                   const nlohmann::json& payload,
                                   const std::optional<nlohmann::json>& context) {
  // Measured on the whole payload as JSON text, so audio counts at its base64 length, about four
  // bytes for every three of sound.
  if (core::json::dump(payload).size() > kMaxPayload)
    return core::Err("Recording chunk is too large");
  // Static, so all calls share one cap. The place stays in a local until the return and so spans
  // the policy check as well as the exchange.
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
  // For audio the path becomes me/recordings, the id, then audio; get stops at the id. Create and
  // list both stay at me/recordings and differ by method.
  if (!id.empty()) segments.push_back(id);
  if (stop || audio || finish) segments.push_back(operation);
  url::Url endpoint = QTRY(recording_url(session.base, segments));
  url::Url policy = QTRY(recording_url(session.base, {"me", "voice-conversation", "policy"}));

  Scope scope = policy_scope(context);
  if (audio && scope.empty()) scope = created_scopes().of(id);
  if (create || audio) {
    for (const auto& [key, value] : scope) policy.append_query_pair(key, value);
    auto direct = voice::direct_required(policy.href(), session.bearer);
    if (!direct) {
      // A 401 is an expired session, which must not end a capture.
      const long s = direct.error().status;
      // The prefix that ends a capture is used only when the policy request was refused with 403
      // or 404. Other failures get the plain text, so the page does not take them for lost access.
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
    // The id of stop and finish-accepted is already in the path, so it is taken out of a copy of
    // the payload and the caller's own stays as it was.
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
  // This must be the same href the policy check used, scope pairs included, since that text is the
  // key by which the policy is forgotten.
  if (sent.status == 403) voice::forget_policy(policy.href());
  // An empty scope is not worth storing, as looking up an unknown id gives the same result. A
  // reply without a session id is still returned to the caller.
  if (create && !scope.empty() && *sent.result)
    if (auto created = created_id(**sent.result)) created_scopes().remember(*created, scope);
  return std::move(*sent.result);
}

}  // namespace recording
