#pragma once
// The workspace requests of the user's presence and typing, the live chat
// turns of the user's other devices, the focus scene of a conversation and
// the archived chat threads. Each sends once on the shared coordinator
// client with the tenant bearer and hands the coordinator's JSON back as it
// came; bodies are written with sorted keys.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "rooms/room_requests.hpp"

namespace rooms {

inline constexpr std::string_view kDefaultDeviceId = "quillon";
inline constexpr std::string_view kInvalidSetup = "Invalid connection setup presence";

using Text = std::optional<std::string>;

// A room's presence and typing; no device id sends "quillon".
core::Result<Json> room_presence(const Session& s, std::string_view room, bool focused,
                                 const Text& device);
core::Result<Json> room_typing(const Session& s, std::string_view room, bool typing,
                               const Text& device);

struct MyPresence {
  std::string device;
  bool focused = false;
  Text agent, context, platform, view;
  std::optional<nlohmann::json> setup;  // none and null are the same
};
// The check `me_presence` makes before it needs a session: the setup must be
// a valid record tied to an agent and a context, or none.
core::Status check_setup(const MyPresence& p);
core::Result<Json> me_presence(const Session& s, const MyPresence& p);
core::Result<Json> me_typing(const Session& s, std::string_view device, std::string_view agent,
                             bool typing, const Text& context);

// The live turns of every agent, or of one. This request maps its answers on
// its own: every refused status is "/me/chat/live returned" and the status,
// whatever the body says.
core::Result<Json> chat_live_turns(const Session& s, const Text& agent);
core::Result<Json> get_focus_scene(const Session& s, std::string_view agent, const Text& context);
core::Result<Json> list_archived_threads(const Session& s, const Text& agent);
core::Result<Json> archive_thread(const Session& s, std::string_view agent,
                                  std::string_view session);
core::Result<Json> unarchive_thread(const Session& s, std::string_view agent,
                                    std::string_view session);

}  // namespace rooms
