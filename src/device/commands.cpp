/*
 * Connects IPC command names to the device layer: the table pairs each name with a handler whose
 * adapter forwards the arguments and wraps what comes back as an outcome. Plug-in commands build a
 * bridge from `call.app` for each call, while the token commands take a shared session source
 * instead. Each entry is wrapped so that one process-wide observer hears the command name before
 * the entry runs. That observer is read without a lock, so it has to be in place before calls
 * arrive.
 */
#include "device/commands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "coordinator/resolve.hpp"
#include "device/bridge.hpp"
#include "device/features.hpp"
#include "device/tokens.hpp"
#include "platform/platform.hpp"

namespace device {
namespace {

using dispatch::Call;
using dispatch::Outcome;
using nlohmann::json;
using Text = std::string;
using OptText = std::optional<std::string>;
using OptCount = std::optional<std::uint32_t>;

// The function-local static is built on first use, so an observer can be set without depending on
// the order in which files initialise their globals. The reference lets `observe_commands` replace
// it in place.
std::function<void(std::string_view)>& observer() {
  static std::function<void(std::string_view)> seen;
  return seen;
}

// H is a template argument, so each entry gets a plain function of its own with nothing captured,
// which a constexpr handler can point to.
template <const dispatch::Handler& H>
Outcome run_observed(Call& call) {
  // An empty function tests false, so without an observer the call goes straight to H.
  if (const auto& seen = observer()) seen(call.command);
  return H(call);
}

// The entry H, told to the observer first; it reads what H reads.
template <const dispatch::Handler& H>
constexpr dispatch::Handler observed{&run_observed<H>, H.keys};

// Keeps failure and negative answer apart: an error rejects the command, while a `Result<bool>`
// holding false is a successful answer of `false`.
template <class T>
Outcome result(core::Result<T> r) {
  if (!r) return core::Err(std::move(r).error());
  return json(std::move(r).value());
}

Outcome tokens_answer(core::Result<core::json::OrderedJson> r) {
  return dispatch::ordered_answer(std::move(r));
}

// Only the lambda is kept for the life of the program; `coord_session` is asked again at each use,
// so no session is stored here.
const SessionSource& tenant_session() {
  static const SessionSource source = [] { return coordinator::coord_session(); };
  return source;
}

// The operating system's name matters only when the plug-in gives no object, as it then fills
// `platform` in the fallback record.
Outcome device_capabilities(Call& call) {
  return capabilities(native_bridge(call.app), platform::current().os);
}

Outcome device_posture(Call& call) {
  return posture(native_bridge(call.app));
}

Outcome device_haptic(Call& call, Text kind) {
  return json(haptic(native_bridge(call.app), kind));
}

Outcome device_authenticate(Call& call, Text reason) {
  return json(authenticate(native_bridge(call.app), reason));
}

Outcome device_set_badge(Call& call, std::uint32_t count) {
  return json(set_badge(native_bridge(call.app), count));
}

Outcome device_take_open_link(Call& call) {
  return take_open_link(native_bridge(call.app));
}

// Goes through `result` because a snapshot that cannot be normalised rejects the command, whereas
// a plug-in that refuses it answers `false`.
Outcome device_widget_snapshot(Call& call, OptText snapshot) {
  return result(widget_snapshot(native_bridge(call.app), snapshot));
}

Outcome device_activity_start(Call& call, Text agent, Text name, Text cast_seed, Text title) {
  return result(activity_start(native_bridge(call.app), agent, name, cast_seed, title));
}

Outcome device_activity_update(Call& call, Text id, Text phase, OptCount step, OptCount steps) {
  return json(activity_update(native_bridge(call.app), id, phase, step, steps));
}

Outcome device_activity_end(Call& call, Text id, OptText phase) {
  return json(activity_end(native_bridge(call.app), id, phase));
}

Outcome device_reset(Call& call) {
  return json(reset(native_bridge(call.app)));
}

// This platform has no push token and receives no Cell wake.
Outcome apns_device_token(Call&) {
  return json(nullptr);
}

Outcome take_cell_wake(Call&) {
  return json(false);
}

// The suffix is needed: under the same name, this function would hide the one in `device` that it
// calls.
Outcome register_push_token_cmd(Call&, Text token, Text env, Text device_id) {
  return tokens_answer(register_push_token(tenant_session(), token, env, device_id));
}

Outcome register_live_activity_token_cmd(Call&, Text token, Text agent) {
  return tokens_answer(register_live_activity_token(tenant_session(), token, agent));
}

Outcome unregister_live_activity_token_cmd(Call&, Text token) {
  return tokens_answer(unregister_live_activity_token(tenant_session(), token));
}

}  // namespace

// The table is static, so the returned span stays valid for the whole run. Argument keys line up
// with the handler's parameters by position, after `call`: in `device_activity_start`, `castSeed`
// is third and fills `cast_seed`. Keep both orders in step, since two text keys swapped by mistake
// have the same type.
std::span<const dispatch::Command> commands() {
  using namespace dispatch;
  static constexpr auto kTable = table(std::array{
      async("device_capabilities", observed<entry<device_capabilities>>),
      async("device_posture", observed<entry<device_posture>>),
      async("device_haptic", observed<entry<device_haptic, text<"kind">>>),
      async("device_authenticate", observed<entry<device_authenticate, text<"reason">>>),
      async("device_set_badge", observed<entry<device_set_badge, u32<"count">>>),
      async("device_take_open_link", observed<entry<device_take_open_link>>),
      async("device_widget_snapshot", observed<entry<device_widget_snapshot, opt_text<"json">>>),
      async("device_activity_start",
            observed<entry<device_activity_start, text<"agent">, text<"name">, text<"castSeed">,
                           text<"title">>>),
      async("device_activity_update",
            observed<entry<device_activity_update, text<"id">, text<"phase">, opt_u32<"step">,
                           opt_u32<"steps">>>),
      async("device_activity_end",
            observed<entry<device_activity_end, text<"id">, opt_text<"phase">>>),
      async("device_reset", observed<entry<device_reset>>),
      sync("apns_device_token", observed<entry<apns_device_token>>),
      sync("take_cell_wake", observed<entry<take_cell_wake>>),
      async("register_push_token",
            observed<entry<register_push_token_cmd, text<"token">, text<"env">, text<"deviceId">>>),
      async("register_live_activity_token",
            observed<entry<register_live_activity_token_cmd, text<"token">, text<"agent">>>),
      async("unregister_live_activity_token",
            observed<entry<unregister_live_activity_token_cmd, text<"token">>>),
  });
  return kTable;
}

void observe_commands(std::function<void(std::string_view command)> seen) {
  observer() = std::move(seen);
}

}  // namespace device
