/*
 * Sends the warm intent as one authorised POST, and turns a console ticket from JSON text into a
 * checked record. The two ticket steps are separate: `read_console_ticket` settles only the shape
 * and types of the fields, so its result has to pass `validate_console_ticket` before the address
 * in it is used. That check compares the ticket with the coordinator base and with a time, which
 * the shorter overload takes from `now_epoch`.
 */
#include "coordinator/warm.hpp"

#include "coordinator/answers.hpp"
#include "coordinator/http.hpp"
#include "coordinator/sessions.hpp"
#include "coordinator/urls.hpp"
#include "url/url.hpp"

namespace coordinator {
namespace {

constexpr std::string_view kTicketStruct = "struct ConsoleTicketInfo";

std::uint16_t effective_port(const url::Url& u) {
  if (u.port) return *u.port;
  return url::default_port(u.scheme).value_or(0);
}

}  // namespace

core::Result<core::json::OrderedJson> warm_agent(std::string_view base, std::string_view bearer,
                                                 std::string_view agent, std::string_view reason) {
  auto target = coordinator_url(base, {"me", "agents", agent, "warm-intents"});
  if (!target) return core::Err("agent warm intent: " + target.error());
  core::json::OrderedJson body = core::json::OrderedJson::object();
  body["reason"] = std::string(reason);
  body["surface"] = "agent";
  auto request = net::Request::post(target->href());
  request.bearer(bearer).json(body.dump());
  auto answer = send(std::move(request));
  if (!answer) return core::Err("agent warm intent: " + answer.error());
  return room_json(*answer, "agent warm intent");
}

core::Result<ConsoleTicketInfo> read_console_ticket(std::string_view json_text) {
  auto node = QTRY(core::json::parse(json_text));
  ConsoleTicketInfo info;
  if (node.kind == core::json::Node::Kind::Array) {
    const auto& items = node.items;
    // `n` is the count of elements present, so an array of two reports "invalid length 2". Length
    // is tested just before each element is read, so a wrong type in an early element is reported
    // ahead of a missing later one.
    auto short_by = [&](std::size_t n) {
      return core::Err("invalid length " + std::to_string(n) + ", expected " +
                       std::string(kTicketStruct) + " with 4 elements" + core::json::at(node.end));
    };
    if (items.size() < 1) return short_by(0);
    info.protocol = QTRY(core::json::as_string(items[0]));
    if (items.size() < 2) return short_by(1);
    info.websocket_url = QTRY(core::json::as_string(items[1]));
    if (items.size() < 3) return short_by(2);
    info.ticket = QTRY(core::json::as_string(items[2]));
    if (items.size() < 4) return short_by(3);
    info.expires_at = QTRY(core::json::as_u64(items[3]));
    // The error points at the start of the fifth element, and comes only after the first four have
    // been read.
    if (items.size() > 4) return core::Err("trailing characters" + core::json::at(items[4].start));
    return info;
  }
  auto record = QTRY(core::json::Record::of(node, kTicketStruct));
  info.protocol = QTRY(record.string("protocol"));
  info.websocket_url = QTRY(record.string("websocket_url"));
  info.ticket = QTRY(record.string("ticket"));
  info.expires_at = QTRY(record.u64("expires_at"));
  return info;
}

core::Result<ConsoleTicketInfo> validate_console_ticket(std::string_view base,
                                                        const ConsoleTicketInfo& info) {
  return validate_console_ticket(base, info, now_epoch());
}

core::Result<ConsoleTicketInfo> validate_console_ticket(std::string_view base,
                                                        const ConsoleTicketInfo& info,
                                                        std::uint64_t now) {
  // Expiry is exclusive: a ticket with `expires_at` 1000 is accepted at 999 and refused at 1000.
  if (info.protocol != kConsoleProtocol || !info.ticket.starts_with(kConsoleTicketPrefix) ||
      !(now < info.expires_at))
    return core::Err("coordinator returned an invalid console ticket");
  auto b = url::parse(base);
  if (!b) return core::Err("invalid coordinator base: " + b.error());
  auto ws = url::parse(info.websocket_url);
  if (!ws) return core::Err("invalid console WebSocket URL: " + ws.error());
  // The ticket's scheme must match the base's, so an https base does not accept a plain ws
  // address.
  std::string want;
  if (b->scheme == "https")
    want = "wss";
  else if (b->scheme == "http")
    want = "ws";
  else
    return core::Err("coordinator base must use http(s)");
  const bool safe = ws->scheme == want && ws->host == b->host &&
                    effective_port(*ws) == effective_port(*b) &&
                    ws->pathname() == "/v1/console/connect" && !ws->query && !ws->fragment;
  if (!safe) return core::Err("coordinator returned an unsafe console WebSocket URL");
  return info;
}

}  // namespace coordinator
