#pragma once
// The road from the device commands to the device plug-in: one call is a
// method name and a JSON object of arguments, and the answer an optional
// JSON value. On this platform the plug-in has nothing behind it and the
// answer is always absent.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace shell {
class App;
}

namespace device {

using Answer = std::optional<nlohmann::json>;
// The commands' logic takes its road as a value, so it can be exercised
// against a plug-in that answers.
using Bridge = std::function<Answer(std::string_view method, nlohmann::json args)>;

// The program's own plug-in. Takes the arguments over; never waits here.
Answer native(shell::App* app, std::string_view method, nlohmann::json args);

// `native` bound to `app`.
Bridge native_bridge(shell::App* app);

}  // namespace device
