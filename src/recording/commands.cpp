/*
 * Connects the page's recording calls to the functions that serve them. Each entry builds what its
 * function needs from the Call, chiefly a session source that looks up the configuration folder
 * and tenant session when it is invoked, then turns the function's Result into an Outcome. The
 * device entry adds an account source and the recorder plug-in. The table at the end binds each
 * wire name and its argument names to an entry.
 */
#include "recording/commands.hpp"

#include "app_dirs/app_dirs.hpp"
#include "coordinator/resolve.hpp"
#include "plugins/recorder/recorder.hpp"
#include "recording/requests.hpp"
#include "recording/transcripts.hpp"
#include "voice/commands.hpp"

namespace recording {

// The returned source keeps a reference to `call`, so it must not be used after that call has
// ended.
voice::SessionSource session_of(const dispatch::Call& call) {
  return [&call]() -> core::Result<coordinator::TenantSession> {
    auto dir = QTRY(app_dirs::config_dir(call));
    return voice::tenant_session(dir);
  };
}

Recorder plugin_recorder() {
  return [](const nlohmann::json& arguments) { return recorder::call(arguments); };
}

namespace {

using dispatch::Call;
using dispatch::Outcome;

Outcome recording_request_entry(Call& call, std::string operation, nlohmann::json payload,
                                std::optional<nlohmann::json> context) {
  return dispatch::ordered_answer(recording_request(session_of(call), operation, payload, context));
}

Outcome transcript_request_entry(Call& call, std::string room_id, std::string path,
                                 std::optional<nlohmann::json> body) {
  return dispatch::ordered_answer(transcript_request(session_of(call), room_id, path, body));
}

// The sources are handed over unevaluated, so "available" and "stop" are answered without reading
// the configuration folder or a session.
Outcome recording_device_entry(Call& call, std::string operation, nlohmann::json payload) {
  DeviceServices services;
  services.account = [&call]() -> core::Result<Account> {
    auto dir = QTRY(app_dirs::config_dir(call));
    auto global = QTRY(coordinator::global_coord_session(dir));
    return Account{global.base, global.token};
  };
  services.session = session_of(call);
  services.recorder = plugin_recorder();
  auto out = recording_device(operation, payload, services);
  if (!out) return core::Err(std::move(out).error());
  return std::move(*out);
}

using namespace dispatch;
constexpr auto kCommands = table(std::array{
    async(
        "recording_request",
        entry<recording_request_entry, text<"operation">, value<"payload">, opt_value<"context">>),
    async("transcript_request",
          entry<transcript_request_entry, text<"roomId">, text<"path">, opt_value<"body">>),
    async("recording_device", entry<recording_device_entry, text<"operation">, value<"payload">>),
});

}  // namespace

std::span<const dispatch::Command> commands() {
  return kCommands;
}

}  // namespace recording
