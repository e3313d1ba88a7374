/*
 * Binds the page's command names to the presence, typing, focus scene and archived thread
 * requests. The table unpacks each call's named arguments into the typed parameters of an entry;
 * the entry opens a session through the shared helper and passes its arguments to the request
 * function of the same name. No state is kept between calls, and apart from the setup check in the
 * presence entry, the rules and error texts come from the layers below.
 */
#include "rooms/live_commands.hpp"

#include "app_dirs/coord_session.hpp"
#include "dispatch/params.hpp"
#include "rooms/live_requests.hpp"

namespace rooms {
namespace {

using app_dirs::with_session;
using dispatch::Call;
using dispatch::Outcome;
using std::optional;
using std::string;

namespace entries {

Outcome room_presence(Call& c, string room, bool focused, optional<string> device) {
  // The lambda borrows the parameters by reference, so it is valid only while this entry runs. The
  // qualified name matters: unqualified, it would find this entry and not the request function.
  // The other entries follow the same pattern.
  return with_session(c, [&](auto& s) { return rooms::room_presence(s, room, focused, device); });
}
Outcome room_typing(Call& c, string room, bool typing, optional<string> device) {
  return with_session(c, [&](auto& s) { return rooms::room_typing(s, room, typing, device); });
}
Outcome me_presence(Call& c, string device, bool focused, optional<string> agent,
                    optional<string> context, optional<string> platform, optional<string> view,
                    optional<nlohmann::json> setup) {
  // Filled by position in the order the struct declares its fields. Agent, context, platform and
  // view share one type, so swapping two of them would still compile and send the values under the
  // wrong keys.
  MyPresence p{std::move(device),   focused,         std::move(agent), std::move(context),
               std::move(platform), std::move(view), std::move(setup)};
  // A bad setup record is refused before anything else, signed in or not.
  if (auto ok = check_setup(p); !ok) return core::Err(std::move(ok).error());
  return with_session(c, [&](auto& s) { return rooms::me_presence(s, p); });
}
Outcome me_typing(Call& c, string device, string agent, bool typing, optional<string> context) {
  return with_session(c,
                      [&](auto& s) { return rooms::me_typing(s, device, agent, typing, context); });
}
Outcome chat_live_turns(Call& c, optional<string> agent) {
  return with_session(c, [&](auto& s) { return rooms::chat_live_turns(s, agent); });
}
Outcome get_focus_scene(Call& c, string agent, optional<string> context) {
  return with_session(c, [&](auto& s) { return rooms::get_focus_scene(s, agent, context); });
}
Outcome list_archived_threads(Call& c, optional<string> agent) {
  return with_session(c, [&](auto& s) { return rooms::list_archived_threads(s, agent); });
}
Outcome archive_thread(Call& c, string agent, string session_id) {
  return with_session(c, [&](auto& s) { return rooms::archive_thread(s, agent, session_id); });
}
Outcome unarchive_thread(Call& c, string agent, string session_id) {
  return with_session(c, [&](auto& s) { return rooms::unarchive_thread(s, agent, session_id); });
}

}  // namespace entries
}  // namespace

std::span<const dispatch::Command> live_commands() {
  using namespace dispatch;
  // The argument readers are matched to the entry's parameters by position, after the call itself,
  // so their order must follow the signature. The quoted keys are what the page sends, such as
  // contextId, and need not match the parameter names. The opt_ readers pair with optional
  // parameters.
  static constexpr auto kTable = table(std::array{
      async("room_presence",
            entry<entries::room_presence, text<"roomId">, flag<"focused">, opt_text<"deviceId">>),
      async("room_typing",
            entry<entries::room_typing, text<"roomId">, flag<"typing">, opt_text<"deviceId">>),
      async(
          "me_presence",
          entry<entries::me_presence, text<"deviceId">, flag<"focused">, opt_text<"agent">,
                opt_text<"contextId">, opt_text<"platform">, opt_text<"view">, opt_value<"setup">>),
      async("me_typing", entry<entries::me_typing, text<"deviceId">, text<"agent">, flag<"typing">,
                               opt_text<"contextId">>),
      async("chat_live_turns", entry<entries::chat_live_turns, opt_text<"agent">>),
      async("get_focus_scene",
            entry<entries::get_focus_scene, text<"agent">, opt_text<"contextId">>),
      async("list_archived_threads", entry<entries::list_archived_threads, opt_text<"agent">>),
      async("archive_thread", entry<entries::archive_thread, text<"agent">, text<"sessionId">>),
      async("unarchive_thread", entry<entries::unarchive_thread, text<"agent">, text<"sessionId">>),
  });
  // The table is static, so the returned span stays valid after this function ends.
  return kTable;
}

}  // namespace rooms
