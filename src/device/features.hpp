#pragma once
// What each device command asks of the plug-in and how its answer is read.
// Every check of the arguments comes first: a refused argument answers the
// command's negative result and the plug-in is not called. An answer that is
// missing or of the wrong form never fails a command; it reads as the
// feature being absent (false, null, or the fallback capability record).
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "device/bridge.hpp"

namespace device {

inline constexpr std::size_t kActivityAgentChars = 128;
inline constexpr std::size_t kActivityNameChars = 40;
inline constexpr std::size_t kActivityCastSeedChars = 128;
inline constexpr std::size_t kActivityTitleChars = 80;
inline constexpr std::size_t kReasonChars = 160;
inline constexpr std::size_t kActivityIdMaxBytes = 128;
inline constexpr std::uint32_t kActivityStepMax = 1000;
inline constexpr std::uint32_t kBadgeCap = 9999;
inline constexpr std::size_t kOpenLinkMaxBytes = 256;
inline constexpr std::string_view kOpenLinkScheme = "quillon://";
// The activity id that stands for every activity.
inline constexpr std::string_view kEveryActivity = "*";

bool haptic_kind(std::string_view kind);
bool activity_phase(std::string_view phase);

// True only for an object answer whose `ok` is the boolean true.
bool ok_flag(const Answer& answer);

// The plug-in's own record with `available` true, or the fallback record
// (`platform` the operating system, every feature false, `biometry` null).
nlohmann::json capabilities(const Bridge& bridge, std::string_view os);
// The plug-in's answer unchanged, or null.
nlohmann::json posture(const Bridge& bridge);
bool haptic(const Bridge& bridge, std::string_view kind);
bool authenticate(const Bridge& bridge, std::string_view reason);
bool set_badge(const Bridge& bridge, std::uint32_t count);
// The answer's `link` when it is a link of the program's scheme of at most
// 256 bytes, else null.
nlohmann::json take_open_link(const Bridge& bridge);
// Normalises the snapshot first (its message is the failure, and nothing is
// sent); no snapshot asks the plug-in to clear the widget.
core::Result<bool> widget_snapshot(const Bridge& bridge, const std::optional<std::string>& json);
// The answer's text `id`, or null; "Missing Agent" or "Missing Agent name"
// when nothing is left of those after cleaning.
core::Result<nlohmann::json> activity_start(const Bridge& bridge, std::string_view agent,
                                            std::string_view name, std::string_view cast_seed,
                                            std::string_view title);
bool activity_update(const Bridge& bridge, std::string_view id, std::string_view phase,
                     std::optional<std::uint32_t> step, std::optional<std::uint32_t> steps);
bool activity_end(const Bridge& bridge, std::string_view id,
                  const std::optional<std::string>& phase);
// Ends every activity, clears the widget and the badge, one call after the
// other; stops after the first call when the plug-in does not answer it.
bool reset(const Bridge& bridge);

}  // namespace device
