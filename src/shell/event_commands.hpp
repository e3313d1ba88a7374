#pragma once
// The shell's own event commands, `plugin:event|<name>`: the page's event
// bus, served before any command table because only the shell knows which
// web view listens. The keys each reads are declared here, beside the names
// the reader uses, so the page's list of commands is checked against them as
// against the tables.
#include <array>
#include <span>
#include <string_view>

namespace shell::event_commands {

inline constexpr std::string_view kFamily = "plugin:event|";

inline constexpr std::string_view kEvent = "event";
// `eventId` is read in its place when it is missing.
inline constexpr std::string_view kHandler = "handler";
inline constexpr std::string_view kPayload = "payload";
inline constexpr std::string_view kTarget = "target";

struct Declared {
  std::string_view name;
  std::span<const std::string_view> keys;
  std::span<const std::string_view> optional;
};

inline constexpr std::array kListenKeys{kEvent, kHandler};
inline constexpr std::array kEmitKeys{kEvent, kPayload};
inline constexpr std::array kEmitToKeys{kEvent, kTarget, kPayload};
inline constexpr std::array kPayloadOnly{kPayload};

inline constexpr std::array kDeclared{
    Declared{"listen", kListenKeys, {}},
    Declared{"unlisten", kListenKeys, {}},
    Declared{"emit", kEmitKeys, kPayloadOnly},
    Declared{"emit_to", kEmitToKeys, kPayloadOnly},
};

}  // namespace shell::event_commands
