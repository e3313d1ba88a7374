#pragma once
// The program's own device plug-in, registered with the shell as "device".
// A build for a phone or tablet answers each method (haptics, owner
// authentication, posture, live activities, widget data, badge, open links)
// from the system; this desktop has none of these, so every method goes
// unanswered and the device commands give their answers for an absent
// feature.
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace shell {
class App;
}

namespace device_plugin {

inline constexpr std::string_view kName = "device";

// One method call with its arguments object. On this platform: no answer,
// at once, the arguments dropped.
std::optional<nlohmann::json> call(shell::App* app, std::string_view method, nlohmann::json args);

}  // namespace device_plugin
