/*
 * Picks who answers a call. route_call asks the gate first, so a refused command reaches neither
 * the event registry nor the invoke handler. Names with the event prefix go to
 * handle_event_command, which changes the registry in App::Impl or emits through the App.
 */
#include "shell/calls.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "shell/event_commands.hpp"

namespace shell {
namespace {

using core::json::Node;

constexpr std::string_view kEventFamily = event_commands::kFamily;

// listen, unlisten, emit and emit_to: the page's event bus, kept here
// because only the shell knows which web view is listening.
void handle_event_command(App::Impl& impl, Window* w, Invoke& inv) {
  // The caller has already matched the prefix; "plugin:event|listen" leaves "listen".
  const std::string sub = inv.command.substr(kEventFamily.size());
  const Node& a = inv.args;
  auto text = [&](std::string_view key) -> std::optional<std::string> {
    const Node* n = a.find(key);
    if (!n || n->kind != Node::Kind::String) return std::nullopt;
    return n->text;
  };
  auto event = text(event_commands::kEvent);
  auto bad_event = [&] {
    inv.reply.reject("invalid args `event` for command `" + sub +
                     "`: event names contain only letters, digits, "
                     "`-`, `/`, `:` and `_`");
  };
  if (sub == "listen" || sub == "unlisten") {
    if (!event || !valid_event_name(*event)) return bad_event();
    const Node* h = a.find(event_commands::kHandler);
    // The fallback applies when `handler` is absent; one of the wrong type is rejected even if
    // `eventId` is there.
    if (!h) h = a.find("eventId");
    if (!h || (h->kind != Node::Kind::Int && h->kind != Node::Kind::UInt)) {
      inv.reply.reject("invalid args `handler` for command `" + sub + "`: expected an integer");
      return;
    }
    // Both integer kinds end up as one signed type, so unlisten finds the id that listen stored.
    const std::int64_t id =
        h->kind == Node::Kind::Int ? h->integer : static_cast<std::int64_t>(h->unsigned_);
    // Listeners are stored under the calling view's id, so a call without a window has nothing to
    // register under. Emitting needs no window.
    if (!w) {
      inv.reply.reject("command " + inv.command + " needs a calling window");
      return;
    }
    if (sub == "listen") {
      impl.events.listen(w->view_id(), *event, id);
      inv.reply.resolve(id);
    } else {
      impl.events.unlisten(w->view_id(), *event, id);
      inv.reply.resolve(nullptr);
    }
    return;
  }
  if (sub == "emit" || sub == "emit_to") {
    if (!event || !valid_event_name(*event)) return bad_event();
    const Node* p = a.find(event_commands::kPayload);
    // A missing payload is emitted as JSON null.
    const nlohmann::json payload = p ? p->to_json() : nlohmann::json();
    if (sub == "emit") {
      impl.app->emit(*event, payload);
    } else {
      auto target = text(event_commands::kTarget);
      if (!target) {
        inv.reply.reject("invalid args `target` for command `emit_to`: expected a window label");
        return;
      }
      impl.app->emit_to(*target, *event, payload);
    }
    inv.reply.resolve(nullptr);
    return;
  }
  inv.reply.send(error_reply(404, "Command " + sub + " not found"));
}

}  // namespace

void route_call(App::Impl& impl, Window* w, Invoke& inv) {
  if (impl.gate) {
    if (auto verdict = impl.gate(inv); !verdict) {
      inv.reply.send(error_reply(403, verdict.error()));
      return;
    }
  }
  if (inv.command.starts_with(kEventFamily)) {
    handle_event_command(impl, w, inv);
    return;
  }
  // A handler returns false to say that it does not know the command, and the 404 is sent here.
  // One that has answered, or will answer later, must return true, or the call would get a second
  // reply.
  if (!impl.invoke || !impl.invoke(*impl.app, inv))
    inv.reply.send(error_reply(404, "Command " + inv.command + " not found"));
}

}  // namespace shell
