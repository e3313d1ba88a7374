/*
 * Obtains a console ticket for an agent that has a coordinator name. The agent's session gives the
 * name and the configuration directory gives the global session; from these the ticket URL is
 * built, the request sent, and the answer read and validated before it is returned. Any step that
 * fails ends the call with its own error text.
 */
#include "fleet/console_ticket.hpp"

#include "coordinator/request.hpp"
#include "coordinator/resolve.hpp"
#include "coordinator/sessions.hpp"
#include "fleet/agent_urls.hpp"
#include "net/status_text.hpp"
#include "url/url.hpp"

namespace fleet {

core::Result<std::string> console_ticket_url(std::string_view base, std::string_view agent_name) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // The "/" put back gives the parsed path an empty last segment, which is dropped below before
  // the new ones are added. Without that drop the result would hold "//a".
  auto u = url::parse(std::string(base) + "/");
  if (!u) return core::Err("invalid coordinator base: " + u.error());
  if (u->opaque_path) return core::Err("coordinator base cannot contain opaque paths");
  const std::string name = QTRY(segment("agent name", agent_name));
  if (!u->path.empty() && u->path.back().empty()) u->path.pop_back();
  u->path.push_back("a");
  // The name is already escaped, so it is added to the path as it stands. Escaping it again would
  // turn "%2F" into "%252F".
  u->path.push_back(name);
  u->path.push_back("console-ticket");
  return u->href();
}

core::Result<coordinator::ConsoleTicketInfo> mint_console_ticket(std::string_view base,
                                                                 std::string_view token,
                                                                 std::string_view agent_name,
                                                                 std::uint64_t now) {
  std::string target = QTRY(console_ticket_url(base, agent_name));
  const net::Response answer = QTRY(coordinator::send(
      {std::string(base), std::string(token)}, {.method = "POST",
                                                .to = coordinator::WholeUrl{std::move(target)},
                                                .headers = {{"Accept", "application/json"}},
                                                .phrase = "authorize terminal"}));
  // Tested before the body is read, so a refusal is reported by its status and not as a ticket
  // that failed to decode.
  if (!answer.success())
    return core::Err("authorize terminal: HTTP " + net::status_text(answer.status));
  auto info = coordinator::read_console_ticket(answer.body);
  if (!info) return core::Err("decode console ticket: " + info.error());
  return coordinator::validate_console_ticket(base, *info, now);
}

core::Result<coordinator::ConsoleTicketInfo> console_info(app_state::AppState& state,
                                                          const std::filesystem::path& config_dir,
                                                          std::string_view agent_id) {
  auto session = QTRY(state.get(agent_id));
  // An agent without a coordinator name is turned away before the global session is looked up, so
  // no request is made for it.
  if (!session->agent_name) return core::Err(std::string(kTerminalNeedsWorkspaceAgent));
  const auto global = QTRY(coordinator::global_coord_session(config_dir));
  return mint_console_ticket(global.base, global.token, *session->agent_name,
                             coordinator::now_epoch());
}

// Built member by member in an ordered object, so the order written here is the order the page
// receives.
core::json::OrderedJson to_json(const coordinator::ConsoleTicketInfo& info) {
  core::json::OrderedJson out = core::json::OrderedJson::object();
  out["protocol"] = info.protocol;
  out["websocket_url"] = info.websocket_url;
  out["ticket"] = info.ticket;
  out["expires_at"] = info.expires_at;
  return out;
}

}  // namespace fleet
