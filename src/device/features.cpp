/*
 * Turns each device feature into a named bridge call with a JSON object of arguments, and reduces
 * the answer to a flag, a value or null. No state is kept here: the bridge comes in with each
 * call. Yes-or-no features share `ok_flag`, while those that return data check the answer's type
 * themselves. `reset` is the exception that makes several calls, and their order matters.
 */
#include "device/features.hpp"

#include <algorithm>
#include <array>

#include "device/clean_text.hpp"
#include "device/widget_snapshot.hpp"

namespace device {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 6> kHapticKinds = {"light",   "medium",  "selection",
                                                          "success", "warning", "error"};
// Shared by `activity_update` and `activity_end`; the comparison is exact, so "Done" is refused.
constexpr std::array<std::string_view, 4> kPhases = {"working", "stopped", "needs_you", "done"};

// The length is in bytes, not characters. "*" passes here, so `activity_end` has to refuse it
// separately.
bool activity_id(std::string_view id) {
  return !id.empty() && id.size() <= kActivityIdMaxBytes;
}

// An absent number goes out as an explicit null, so the key is present either way.
json optional_number(std::optional<std::uint32_t> n) {
  return n ? json(*n) : json(nullptr);
}

}  // namespace

bool haptic_kind(std::string_view kind) {
  return std::find(kHapticKinds.begin(), kHapticKinds.end(), kind) != kHapticKinds.end();
}

bool activity_phase(std::string_view phase) {
  return std::find(kPhases.begin(), kPhases.end(), phase) != kPhases.end();
}

// The type is tested before `get<bool>`, which throws on other types; `{"ok": 1}` therefore reads
// as false.
bool ok_flag(const Answer& answer) {
  if (!answer || !answer->is_object()) return false;
  auto ok = answer->find("ok");
  return ok != answer->end() && ok->is_boolean() && ok->get<bool>();
}

json capabilities(const Bridge& bridge, std::string_view os) {
  Answer answer = bridge("capabilities", json::object());
  if (answer && answer->is_object()) {
    (*answer)["available"] = true;
    // The move is needed because `*answer` is not a local name, so a plain return would copy the
    // record.
    return std::move(*answer);
  }
  return {{"platform", std::string(os)}, {"available", false},  {"haptics", false},
          {"authentication", false},     {"biometry", nullptr}, {"posture", false},
          {"liveActivities", false},     {"widgets", false},    {"notifications", false}};
}

json posture(const Bridge& bridge) {
  Answer answer = bridge("posture", json::object());
  return answer ? std::move(*answer) : json(nullptr);
}

bool haptic(const Bridge& bridge, std::string_view kind) {
  if (!haptic_kind(kind)) return false;
  return ok_flag(bridge("haptic", {{"kind", std::string(kind)}}));
}

bool authenticate(const Bridge& bridge, std::string_view reason) {
  // A reason of nothing but spaces and line breaks cleans to nothing, so no prompt is asked for.
  auto cleaned = clean_text(reason, kReasonChars);
  if (!cleaned) return false;
  return ok_flag(bridge("authenticate", {{"reason", *cleaned}}));
}

bool set_badge(const Bridge& bridge, std::uint32_t count) {
  // Too large a count is lowered rather than refused: 12000 is sent as 9999.
  return ok_flag(bridge("setBadge", {{"count", std::min(count, kBadgeCap)}}));
}

json take_open_link(const Bridge& bridge) {
  Answer answer = bridge("takeOpenLink", json::object());
  if (!answer || !answer->is_object()) return nullptr;
  auto link = answer->find("link");
  if (link == answer->end() || !link->is_string()) return nullptr;
  // Borrows the string inside `answer`; the return at the end copies it into a new JSON value
  // before `answer` goes away.
  const auto& text = link->get_ref<const std::string&>();
  // The scheme must match in exact case, and its own length counts towards the limit.
  if (!text.starts_with(kOpenLinkScheme) || text.size() > kOpenLinkMaxBytes) return nullptr;
  return text;
}

core::Result<bool> widget_snapshot(const Bridge& bridge,
                                   const std::optional<std::string>& snapshot) {
  json args = {{"json", nullptr}};
  // A failed normalisation returns from here, before the bridge is reached.
  if (snapshot) args["json"] = QTRY(normalize_widget_snapshot(*snapshot));
  return ok_flag(bridge("widgetSnapshot", std::move(args)));
}

core::Result<json> activity_start(const Bridge& bridge, std::string_view agent,
                                  std::string_view name, std::string_view cast_seed,
                                  std::string_view title) {
  // The agent is checked first, so when both are blank the failure is "Missing Agent". The cast
  // seed and title are optional in effect: blank ones are sent as empty text.
  auto clean_agent = clean_text(agent, kActivityAgentChars);
  if (!clean_agent) return core::Err("Missing Agent");
  auto clean_name = clean_text(name, kActivityNameChars);
  if (!clean_name) return core::Err("Missing Agent name");
  Answer answer = bridge("activityStart",
                         {{"agent", *clean_agent},
                          {"castSeed", clean_text(cast_seed, kActivityCastSeedChars).value_or("")},
                          {"name", *clean_name},
                          {"title", clean_text(title, kActivityTitleChars).value_or("")}});
  if (!answer || !answer->is_object()) return json(nullptr);
  auto id = answer->find("id");
  if (id == answer->end() || !id->is_string()) return json(nullptr);
  return *id;
}

bool activity_update(const Bridge& bridge, std::string_view id, std::string_view phase,
                     std::optional<std::uint32_t> step, std::optional<std::uint32_t> steps) {
  if (!activity_id(id) || !activity_phase(phase)) return false;
  if ((step && *step > kActivityStepMax) || (steps && *steps > kActivityStepMax)) return false;
  // Compared only when both are given: step 3 of 2 is refused, 2 of 2 passes, and a step without a
  // total passes.
  if (step && steps && *step > *steps) return false;
  return ok_flag(bridge("activityUpdate", {{"id", std::string(id)},
                                           {"phase", std::string(phase)},
                                           {"step", optional_number(step)},
                                           {"steps", optional_number(steps)}}));
}

bool activity_end(const Bridge& bridge, std::string_view id,
                  const std::optional<std::string>& phase) {
  // Ending every activity is kept to `reset`, which sends "*" over the bridge itself.
  if (!activity_id(id) || id == kEveryActivity) return false;
  if (phase && !activity_phase(*phase)) return false;
  return ok_flag(bridge(
      "activityEnd", {{"id", std::string(id)}, {"phase", phase ? json(*phase) : json(nullptr)}}));
}

// The probe only asks whether an answer exists, so even a JSON null lets the reset go on. The
// result of ending the activities is dropped and does not affect the returned flag.
bool reset(const Bridge& bridge) {
  // Without an answer to the probe there is no plug-in to reset.
  if (!bridge("capabilities", json::object())) return false;
  (void)bridge("activityEnd", {{"id", std::string(kEveryActivity)}, {"phase", "stopped"}});
  // Both calls are made before their flags are combined; joined directly with `&&`, a failed
  // widget call would leave the badge uncleared.
  const bool widget = ok_flag(bridge("widgetSnapshot", {{"json", nullptr}}));
  const bool badge = ok_flag(bridge("setBadge", {{"count", 0}}));
  return widget && badge;
}

}  // namespace device
