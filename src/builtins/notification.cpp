// The notification family over GNotification, which speaks the freedesktop
// notification service. Desktop notifications need no permission here, so
// the permission queries always answer "granted". Without a notification
// service GIO drops the notification; the call still succeeds, as a page
// cannot do better than ask.
#include <gio/gio.h>

#include "builtins/families.hpp"
#include "glib_ref/glib_ref.hpp"

namespace builtins {
namespace {

using dispatch::Call;
using dispatch::entry;
using dispatch::Outcome;
using nlohmann::json;

// Shared by notify and batch. Sending again under the same id replaces the earlier notification
// rather than adding one.
core::Status send(const std::string& title, const std::optional<std::string>& body,
                  std::optional<std::int64_t> id) {
  GApplication* app = g_application_get_default();
  if (!app) return core::Err("notify: the application is not running");
  auto n = glib_ref::GRef<GNotification>::adopt(g_notification_new(title.c_str()));
  if (body) g_notification_set_body(n.get(), body->c_str());
  // Id 7 becomes the key "7", the text cancel needs to withdraw it. The string is a named local so
  // that its characters outlive the send call.
  const std::string key = id ? std::to_string(*id) : std::string();
  // With a null key the notification stands alone, and no later call can replace or withdraw it.
  g_application_send_notification(app, id ? key.c_str() : nullptr, n.get());
  return {};
}

// Serves both the notify and show commands, which take the same arguments.
Outcome notify(Call&, std::string title, std::optional<std::string> body,
               std::optional<std::int64_t> id) {
  if (auto s = send(title, body, id); !s) return core::Err(s.error());
  return json(nullptr);
}

// Each entry is sent as soon as it is read, and the first failure ends the loop. When the third of
// four is malformed, two are already sent, the fourth is not looked at, and the call answers with
// the error.
Outcome batch(Call& call, core::json::Node list) {
  (void)call;
  auto items = core::json::as_list(list);
  if (!items) return core::Err(items.error());
  for (const auto& item : **items) {
    auto rec = core::json::Record::of(item, "struct Notification");
    if (!rec) return core::Err(rec.error());
    auto title = rec->string("title");
    if (!title) return core::Err(title.error());
    auto body = rec->opt_string("body");
    if (!body) return core::Err(body.error());
    auto id = rec->opt_i64("id");
    if (!id) return core::Err(id.error());
    if (auto s = send(*title, *body, *id); !s) return core::Err(s.error());
  }
  return json(nullptr);
}

// Takes ids as texts, matching the keys send makes. Unlike send, it treats a missing application
// as success, since there is nothing to withdraw from.
Outcome cancel(Call&, std::vector<std::string> ids) {
  if (GApplication* app = g_application_get_default())
    for (const auto& id : ids) g_application_withdraw_notification(app, id.c_str());
  return json(nullptr);
}

// The permission state as text, for check_permissions, permission_state and request_permission;
// is_granted gives the same answer as a boolean.
Outcome granted(Call&) {
  return json("granted");
}
Outcome is_granted(Call&) {
  return json(true);
}
// No record is kept of what was sent, so the queries for active and pending notifications and for
// channels answer an empty list.
Outcome empty_list(Call&) {
  return json::array();
}
// Answers null with no other effect, for commands such as create_channel, whose counterpart
// list_channels stays empty.
Outcome nothing(Call&) {
  return json(nullptr);
}
// Echoes the handler number as the answer, so handler 12 gets 12 back; nothing is stored.
Outcome listener(Call&, std::string, std::int64_t handler) {
  return json(handler);
}

using dispatch::i64;
using dispatch::opt_i64;
using dispatch::opt_text;
using dispatch::record;
using dispatch::text;
using dispatch::texts;
using dispatch::value;

// The list readers want a node, so a batch's list travels as the node the
// call's arguments hold.
using list_arg = dispatch::node<"notifications">;

// The argument name notifications has two shapes here: batch reads a list of records, cancel a
// list of id texts.
constexpr auto kNotificationCommands = dispatch::table(std::array{
    dispatch::sync("batch", entry<batch, list_arg>),
    dispatch::sync("cancel", entry<cancel, texts<"notifications">>),
    dispatch::sync("check_permissions", entry<granted>),
    dispatch::sync("create_channel", entry<nothing>),
    dispatch::sync("delete_channel", entry<nothing>),
    dispatch::sync("get_active", entry<empty_list>),
    dispatch::sync("get_pending", entry<empty_list>),
    dispatch::sync("is_permission_granted", entry<is_granted>),
    dispatch::sync("list_channels", entry<empty_list>),
    dispatch::sync("notify", entry<notify, text<"title">, opt_text<"body">, opt_i64<"id">>),
    dispatch::sync("permission_state", entry<granted>),
    dispatch::sync("register_action_types", entry<nothing>),
    dispatch::sync("register_listener", entry<listener, text<"event">, i64<"handler">>),
    dispatch::sync("remove_active", entry<nothing>),
    dispatch::sync("request_permission", entry<granted>),
    dispatch::sync("show", entry<notify, text<"title">, opt_text<"body">, opt_i64<"id">>),
});

}  // namespace

std::span<const dispatch::Command> notification_commands() {
  return kNotificationCommands;
}

}  // namespace builtins
