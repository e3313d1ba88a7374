#include "rooms/live_requests.hpp"

#include <utility>
#include <vector>

#include "connection_setup/allow_list.hpp"
#include "coordinator/answers.hpp"
#include "coordinator/http.hpp"
#include "coordinator/urls.hpp"
#include "net/status_text.hpp"
#include "rooms/request_spec.hpp"

namespace rooms {
namespace {

// Presence, typing and thread requests read their answers under a label of
// their own, given beside the request.
core::Result<Json> run(const Session& s, request::Spec spec, std::string_view label) {
  spec.label = label;
  return request::run(s, spec);
}

nlohmann::json or_null(const Text& t) {
  return t ? nlohmann::json(*t) : nlohmann::json(nullptr);
}

std::string device_or_default(const Text& device) {
  return device ? *device : std::string(kDefaultDeviceId);
}

}  // namespace

core::Result<Json> room_presence(const Session& s, std::string_view room, bool focused,
                                 const Text& device) {
  nlohmann::json body{{"device_id", device_or_default(device)}, {"focused", focused}};
  return run(s, {"POST", {"rooms", room, "presence"}, {}, std::move(body), false, "room presence"},
             "room presence");
}

core::Result<Json> room_typing(const Session& s, std::string_view room, bool typing,
                               const Text& device) {
  nlohmann::json body{{"device_id", device_or_default(device)}, {"typing", typing}};
  return run(s, {"POST", {"rooms", room, "typing"}, {}, std::move(body), false, "room typing"},
             "room typing");
}

core::Status check_setup(const MyPresence& p) {
  const bool has_setup = p.setup && !p.setup->is_null();
  if (!has_setup) return {};
  if (!connection_setup::validate_presence(*p.setup) || !p.agent || !p.context)
    return core::Err(std::string(kInvalidSetup));
  return {};
}

core::Result<Json> me_presence(const Session& s, const MyPresence& p) {
  QTRY_VOID(check_setup(p));
  nlohmann::json body{{"agent", or_null(p.agent)},       {"context_id", or_null(p.context)},
                      {"device_id", p.device},           {"focused", p.focused},
                      {"platform", or_null(p.platform)}, {"setup", p.setup.value_or(nullptr)},
                      {"view", or_null(p.view)}};
  return run(s, {"POST", {"me", "presence"}, {}, std::move(body), false, "me presence"},
             "me presence");
}

core::Result<Json> me_typing(const Session& s, std::string_view device, std::string_view agent,
                             bool typing, const Text& context) {
  nlohmann::json body{{"agent", std::string(agent)},
                      {"context_id", or_null(context)},
                      {"device_id", std::string(device)},
                      {"typing", typing}};
  return run(s, {"POST", {"me", "typing"}, {}, std::move(body), false, "me typing"}, "me typing");
}

core::Result<Json> chat_live_turns(const Session& s, const Text& agent) {
  request::Query q;
  if (agent) q.emplace_back("agent", *agent);
  auto answer = QTRY(request::send(
      s, {"GET", {"me", "chat", "live"}, std::move(q), std::nullopt, false, "chat live turns"}));
  if (!answer.success())
    return core::Err("/me/chat/live returned " + net::status_text(answer.status));
  auto doc = Json::parse(answer.body, nullptr, false);
  if (doc.is_discarded())
    return core::Err("chat live turns decode: " + std::string(coordinator::kDecodeError));
  return doc;
}

core::Result<Json> get_focus_scene(const Session& s, std::string_view agent, const Text& context) {
  request::Query q{{"agent", std::string(agent)}};
  if (context && !context->empty()) q.emplace_back("context_id", *context);
  return run(s,
             {"GET", {"me", "chat", "scene"}, std::move(q), std::nullopt, false, "get Focus scene"},
             "get Focus scene");
}

core::Result<Json> list_archived_threads(const Session& s, const Text& agent) {
  request::Query q;
  if (agent) q.emplace_back("agent", *agent);
  return run(s,
             {"GET",
              {"me", "archived-threads"},
              std::move(q),
              std::nullopt,
              false,
              "list archived threads"},
             "/me/archived-threads");
}

core::Result<Json> archive_thread(const Session& s, std::string_view agent,
                                  std::string_view session) {
  nlohmann::json body{{"agent", std::string(agent)}, {"session_id", std::string(session)}};
  return run(s, {"POST", {"me", "archived-threads"}, {}, std::move(body), false, "archive thread"},
             "archive thread");
}

core::Result<Json> unarchive_thread(const Session& s, std::string_view agent,
                                    std::string_view session) {
  request::Query q{{"agent", std::string(agent)}, {"session_id", std::string(session)}};
  return run(
      s,
      {"DELETE", {"me", "archived-threads"}, std::move(q), std::nullopt, true, "unarchive thread"},
      "unarchive thread");
}

}  // namespace rooms
