#pragma once
// The background recorder outside the web view. This platform has none: the
// plug-in adds no commands, its set-up does nothing, and every call is
// refused, whatever it asks, so the page records in the web view instead.
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/result.hpp"
#include "shell/app.hpp"

namespace recorder {

inline constexpr std::string_view kName = "recorder";
inline constexpr std::string_view kUnavailable =
    "Native background recording is available on iPhone and iPad";

// The plug-in as start-up registers it with the shell.
shell::Plugin plugin();

// One call with the bridge's arguments object; the arguments are not kept.
core::Result<nlohmann::json> call(const nlohmann::json& arguments);

}  // namespace recorder
