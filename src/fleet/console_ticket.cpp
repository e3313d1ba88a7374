#include "fleet/console_ticket.hpp"

#include "coordinator/base.hpp"
#include "coordinator/http.hpp"
#include "coordinator/resolve.hpp"
#include "coordinator/sessions.hpp"
#include "fleet/agent_urls.hpp"
#include "net/status_text.hpp"
#include "url/url.hpp"

namespace fleet {

core::Result<std::string> console_ticket_url(std::string_view base, std::string_view agent_name) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  auto u = url::parse(std::string(base) + "/");
  if (!u) return core::Err("invalid coordinator base: " + u.error());
  if (u->opaque_path) return core::Err("coordinator base cannot contain opaque paths");
  const std::string name = QTRY(segment("agent name", agent_name));
  if (!u->path.empty() && u->path.back().empty()) u->path.pop_back();
  u->path.push_back("a");
  u->path.push_back(name);
  u->path.push_back("console-ticket");
  return u->href();
}

core::Result<coordinator::ConsoleTicketInfo> mint_console_ticket(std::string_view base,
                                                                 std::string_view token,
                                                                 std::string_view agent_name,
                                                                 std::uint64_t now) {
  const std::string target = QTRY(console_ticket_url(base, agent_name));
  net::Request request = net::Request::post(target);
  request.bearer(token).header("Accept", "application/json");
  auto answer = coordinator::send(std::move(request));
  if (!answer) return core::Err("authorize terminal: " + answer.error());
  if (!answer->success())
    return core::Err("authorize terminal: HTTP " + net::status_text(answer->status));
  auto info = coordinator::read_console_ticket(answer->body);
  if (!info) return core::Err("decode console ticket: " + info.error());
  return coordinator::validate_console_ticket(base, *info, now);
}

core::Result<coordinator::ConsoleTicketInfo> console_info(app_state::AppState& state,
                                                          const std::filesystem::path& config_dir,
                                                          std::string_view agent_id) {
  auto session = QTRY(state.get(agent_id));
  if (!session->agent_name) return core::Err(std::string(kTerminalNeedsWorkspaceAgent));
  const std::string base = QTRY(coordinator::coordinator_base(config_dir));
  auto token = coordinator::load_session(base);
  if (!token) return core::Err(std::string(coordinator::kNotSignedIn));
  return mint_console_ticket(base, *token, *session->agent_name, coordinator::now_epoch());
}

core::json::OrderedJson to_json(const coordinator::ConsoleTicketInfo& info) {
  core::json::OrderedJson out = core::json::OrderedJson::object();
  out["protocol"] = info.protocol;
  out["websocket_url"] = info.websocket_url;
  out["ticket"] = info.ticket;
  out["expires_at"] = info.expires_at;
  return out;
}

}  // namespace fleet
