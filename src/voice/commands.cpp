/*
 * Exposes the voice functions as page commands and supplies what they need from the call: the
 * application state, a byte sink over the page's channel, and a way to obtain the tenant session.
 * The session is passed as a function, so its lookup runs when the request code calls it, not when
 * the command is entered.
 */
#include "voice/commands.hpp"

#include "app_dirs/app_dirs.hpp"
#include "app_state/of_call.hpp"
#include "coordinator/resolve.hpp"
#include "shell/app.hpp"
#include "voice/requests.hpp"
#include "voice/transcribe.hpp"

namespace voice {

core::Result<coordinator::TenantSession> tenant_session(const std::filesystem::path& config_dir) {
  auto global = QTRY(coordinator::global_coord_session(config_dir));
  return coordinator::resolve_tenant_session(config_dir, global.base, global.token);
}

namespace {

using dispatch::Call;
using dispatch::Outcome;

// The function keeps a reference to `call`, so it must not be kept beyond the entry that made it.
SessionSource session_of(const Call& call) {
  return [&call]() -> core::Result<coordinator::TenantSession> {
    auto dir = QTRY(app_dirs::config_dir(call));
    return tenant_session(dir);
  };
}

// `payload` is required (JSON null is a payload): a call that leaves it out
// is a fault of the caller, not a request without a body.
Outcome voice_request_entry(Call& call, std::string id, std::string operation,
                            nlohmann::json payload, std::optional<nlohmann::json> context,
                            dispatch::Channel on_chunk) {
  const auto state = QTRY(app_state::required(call, "voice: no application state"));
  VoiceCall v{std::move(id), std::move(operation), std::move(payload), std::move(context)};
  auto sink = [&on_chunk](std::string_view bytes) { return on_chunk.send_bytes(bytes); };
  return dispatch::ordered_answer(voice_request(*state, v, session_of(call), sink));
}

Outcome cancel_voice_request_entry(Call& call, std::string id) {
  // Without application state there is no pending request to end; the answer is null either way.
  if (auto state = app_state::of(call)) state->cancel_voice(id);
  return nlohmann::json(nullptr);
}

Outcome transcribe_voice_entry(Call& call, std::string pcm_base64) {
  return dispatch::ordered_answer(transcribe_voice(pcm_base64, session_of(call)));
}

using namespace dispatch;
// Each extractor feeds the handler parameter at the same position after `call`, so the two lists
// must change together.
constexpr auto kCommands = table(std::array{
    async("voice_request", entry<voice_request_entry, text<"id">, text<"operation">,
                                 value<"payload">, opt_value<"context">, channel<"onChunk">>),
    sync("cancel_voice_request", entry<cancel_voice_request_entry, text<"id">>),
    async("transcribe_voice", entry<transcribe_voice_entry, text<"pcmBase64">>),
});

}  // namespace

std::span<const dispatch::Command> commands() {
  return kCommands;
}

}  // namespace voice
