/*
 * Checks a recorder operation from the page, completes its arguments and passes it to the recorder
 * plug-in. Operations other than "available" and "stop" first need an identity scope, a hash of
 * coordinator base, customer and user, which is looked up once and then kept in the shared tables.
 * "discard" also aborts the session's upload task, and "start" first confirms with the service
 * that the recording is live. Answers to "start" and "status" are marked as managed and carry the
 * last upload error.
 */
#include "recording/device.hpp"

#include <utility>
#include <vector>

#include "coordinator/http.hpp"
#include "core/encoding.hpp"
#include "core/json_reader.hpp"
#include "recording/requests.hpp"
#include "voice/timing.hpp"

namespace recording {
namespace {

using Node = core::json::Node;

std::string hex_sha256(std::string_view text) {
  return core::encoding::hex_encode(core::encoding::sha256(text));
}

// A missing field, a negative number, a fraction or a quoted number all fail here.
bool unsigned_integer(const Node* n) {
  return n && n->kind == Node::Kind::UInt;
}

}  // namespace

Tables& tables() {
  static Tables t;
  return t;
}

// The newline keeps the parts apart: without it base "ab" with token "c" and base "a" with token
// "bc" would share one key.
std::string account_key(std::string_view base, std::string_view token) {
  std::string text(base);
  text.append("\n").append(token);
  return hex_sha256(text);
}

std::string scope_of(std::string_view base, std::uint64_t customer_id, std::uint64_t user_id) {
  std::string text(base);
  text.append("\n")
      .append(std::to_string(customer_id))
      .append("\n")
      .append(std::to_string(user_id));
  return hex_sha256(text);
}

// Only a success is stored, so a failed lookup is tried again on the next call. Two calls may miss
// the table together; both then ask, and the later one overwrites the entry.
core::Result<std::string> identity_scope(const AccountSource& source) {
  auto account = QTRY(source());
  const std::string key = account_key(account.base, account.token);
  {
    std::lock_guard lock(tables().scopes_m);
    if (auto it = tables().scopes.find(key); it != tables().scopes.end()) return it->second;
  }
  auto request = net::Request::get(account.base + "/me");
  request.bearer(account.token);
  request.timeout = voice::seconds(kIdentitySeconds);
  request.max_body = std::size_t(1) << 20;
  bool head = false;
  // The assignment's value is also the return value, so this notes that a reply began and lets the
  // transfer go on.
  request.on_head = [&](long, const net::ResponseHeaders&) { return head = true; };
  auto answer = coordinator::http().send(request);
  if (!answer) {
    // With no reply head the coordinator was not reached; with one, the reply broke off or could
    // not be used, which is a different message.
    if (!head) return core::Err("Connect once to recover this account's recordings");
    return core::Err("Invalid recording account");
  }
  if (!answer->success()) return core::Err("Sign in to recover recordings");
  auto me = core::json::parse(answer->body);
  if (!me) return core::Err("Invalid recording account");
  const Node* user = me->is_object() ? me->find("user_id") : nullptr;
  if (!unsigned_integer(user)) return core::Err("Recording requires a signed-in person");
  const Node* customer = me->find("customer_id");
  if (!unsigned_integer(customer)) return core::Err("Recording requires a Customer");
  std::string scope = scope_of(account.base, customer->unsigned_, user->unsigned_);
  std::lock_guard lock(tables().scopes_m);
  tables().scopes[key] = scope;
  return scope;
}

core::Result<nlohmann::json> recording_device(const std::string& operation,
                                              const nlohmann::json& given,
                                              const DeviceServices& services) {
  if (operation == "available") return nlohmann::json{{"available", false}};
  if (operation == "stop") {
    // Stopping needs no scope, so it works without a signed-in account; a missing session_id is
    // sent as null.
    nlohmann::json args = {{"operation", "stop"}, {"sessionId", nullptr}};
    if (given.is_object())
      if (auto it = given.find("session_id"); it != given.end()) args["sessionId"] = *it;
    return services.recorder(args);
  }
  const bool start = operation == "start", status = operation == "status",
             discard = operation == "discard";
  if (!(start || status || discard || operation == "ack" || operation == "list" ||
        operation == "peek"))
    return core::Err("Invalid recorder control");
  // The page always sends an object; anything else is no control this
  // bridge understands.
  if (!given.is_null() && !given.is_object()) return core::Err("Invalid recorder control");
  nlohmann::json payload = given.is_null() ? nlohmann::json::object() : given;

  const std::string scope = QTRY(identity_scope(services.account));

  if (discard) {
    std::optional<runtime::TaskHandle> task;
    {
      std::lock_guard lock(tables().workers_m);
      auto id = session_id(payload);
      if (!id) return core::Err(std::move(id).error());
      if (auto it = tables().workers.find(*id); it != tables().workers.end()) {
        // The handle is moved out under the lock and aborted after it is released, so the abort
        // never runs with the table locked.
        task = std::move(it->second);
        tables().workers.erase(it);
      }
    }
    if (task) task->abort();
  }
  if (start) {
    auto record = QTRY(recording_request(services.session, "get", payload, std::nullopt));
    const OJ* session = nullptr;
    if (auto it = record.find("session"); it != record.end() && it->is_object()) session = &*it;
    bool live = false;
    if (session)
      if (auto st = session->find("state"); st != session->end() && st->is_string())
        live = st->get<std::string>() == "live";
    // A numeric final_sequence means the recording has ended, even if its state still reads
    // "live".
    if (auto fs = record.find("final_sequence"); fs != record.end() && fs->is_number())
      live = false;
    // `live` can only be true when `session` was found, so the code below may dereference it.
    if (!live) return core::Err("Recording is no longer active");
    nlohmann::json flag = nullptr;
    if (auto md = session->find("metadata"); md != session->end() && md->is_object())
      if (auto lt = md->find("live_transcription"); lt != md->end())
        flag = nlohmann::json::parse(lt->dump());
    payload["liveTranscription"] = std::move(flag);
  }

  // Written after the page's own fields, so a scope or operation sent inside the payload is
  // overwritten.
  payload["scope"] = scope;
  payload["operation"] = operation;
  if (auto it = payload.find("session_id"); it != payload.end()) payload["sessionId"] = *it;
  auto answer = services.recorder(payload);
  if (!answer) return answer;
  // Answers to "discard", "ack", "list" and "peek" go back unchanged.
  if (!start && !status) return answer;

  auto id = session_id(payload);
  if (!id) return core::Err(std::move(id).error());
  nlohmann::json out = std::move(*answer);
  if (!out.is_object()) return out;  // nothing to mark; the page reads it as it is
  out["managed"] = true;
  std::lock_guard lock(tables().errors_m);
  if (auto it = tables().errors.find(*id); it != tables().errors.end())
    out["uploadError"] = it->second;
  return out;
}

// Uploads are aborted before the recorder is told to clear. The handles are swapped into a local
// map so that they are destroyed after the lock is released.
void clear_for_sign_out(const Recorder& recorder) {
  std::map<std::string, runtime::TaskHandle> workers;
  {
    std::lock_guard lock(tables().workers_m);
    for (auto& [id, task] : tables().workers) task.abort();
    workers.swap(tables().workers);
  }
  workers.clear();
  // An empty std::function would throw when called, hence the test.
  if (recorder) (void)recorder({{"operation", "clear"}});
  std::lock_guard lock(tables().scopes_m);
  tables().scopes.clear();
}

}  // namespace recording
