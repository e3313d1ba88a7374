/*
 * Answers the page's commands about reaching a desktop, two of them by asking the coordinator over
 * HTTP. Those entries find the config directory, which leads to the base address and token, and
 * pass it to a function that sends the request and reads the JSON. Each stage that fails ends the
 * command with its own error text, so the page can tell being signed out, a refusal and an
 * unreadable reply apart.
 */
#include "desktop_routes/routes.hpp"

#include "app_dirs/app_dirs.hpp"
#include "app_state/of_call.hpp"
#include "coordinator/answers.hpp"
#include "coordinator/base.hpp"
#include "coordinator/http.hpp"
#include "coordinator/resolve.hpp"
#include "coordinator/roster.hpp"
#include "coordinator/sessions.hpp"
#include "coordinator/urls.hpp"
#include "dispatch/params.hpp"
#include "net/status_text.hpp"
#include "shell/app.hpp"

namespace desktop_routes {

core::Result<std::string> desktop_recovery_url(
    const std::optional<std::string>& name,
    const std::optional<app_state::DesktopWorkspace>& session_workspace,
    const app_state::DesktopWorkspace& current, std::string_view current_base) {
  if (!name || name->empty()) return core::Err("Screen recovery requires a workspace Agent");
  // A session with no workspace is refused like one from another workspace. The request goes to
  // the current base, where an Agent of another workspace would be the wrong one to ask for.
  if (!session_workspace || !(*session_workspace == current))
    return core::Err("Reconnect this Agent in the current workspace before restoring its screen");
  auto url = coordinator::segment_url(current_base, {"a", *name, "desktop-recovery"});
  if (!url) return core::Err("Invalid workspace URL");
  return url->href();
}

core::Result<OrderedJson> desktop_recovery(app_state::AppState& state,
                                           const std::filesystem::path& config_dir,
                                           std::string_view agent_id,
                                           const std::optional<OrderedJson>& body) {
  auto session = QTRY(state.get(agent_id));
  auto global = QTRY(coordinator::global_coord_session(config_dir));
  // Made from the same base and token the request uses below, so the workspace that is checked is
  // the one that is asked.
  const auto current = app_state::DesktopWorkspace::make(global.base, global.token);
  auto url =
      QTRY(desktop_recovery_url(session->agent_name, session->workspace, current, global.base));
  // A JSON null inside body would still be a body and go out as a POST; only an empty optional
  // makes this a GET.
  auto request = body ? net::Request::post(url).json(body->dump()) : net::Request::get(url);
  request.bearer(global.token);
  request.timeout = kRecoveryTimeout;
  auto answer = coordinator::send(std::move(request));
  // The transport's own error is replaced by a fixed sentence, unlike in list_my_hosts, which
  // passes it on.
  if (!answer) return core::Err("Screen recovery is unavailable");
  if (!answer->success())
    return core::Err("Screen recovery returned " + net::status_text(answer->status));
  auto value = coordinator::read_body(answer->body);
  if (!value) return core::Err("Invalid screen recovery response");
  return std::move(*value);
}

core::Result<OrderedJson> list_my_hosts(const std::filesystem::path& config_dir) {
  const std::string base = QTRY(coordinator::coordinator_base(config_dir));
  // The token is looked up by base, and without one no request is sent.
  auto token = coordinator::load_session(base);
  if (!token) return core::Err(std::string(coordinator::kNotSignedIn));
  auto request = net::Request::get(coordinator::join_base(base, "/me/hosts?remote_access=true"));
  request.bearer(*token);
  auto answer = coordinator::send(std::move(request));
  if (!answer) return core::Err("list hosts: " + answer.error());
  // Must come before the general check, which would report an expired session as just another
  // status.
  if (answer->status == 401) return core::Err(std::string(coordinator::kSessionExpired));
  // Unlike the room answers, a refusal's own `detail` is not shown here.
  if (!answer->success())
    return core::Err("/me/hosts?remote_access=true returned " + net::status_text(answer->status));
  auto node = core::json::parse(answer->body);
  if (!node) return core::Err(std::string(coordinator::kDecodeError));
  // Only text that is no JSON is an error: a reply that is not an object, or has no "hosts", gives
  // an empty list.
  const core::json::Node* hosts = node->is_object() ? node->find("hosts") : nullptr;
  return coordinator::to_json(hosts ? coordinator::host_rows(*hosts)
                                    : std::vector<coordinator::MyHost>{});
}

namespace {

using dispatch::Call;
using dispatch::Outcome;

// The page's body as it wrote it; null or absent means a status check.
using body_arg = dispatch::opt_ordered<"body">;

// Both arguments are read and ignored, as the answer is the same for any host or Agent.
Outcome local_desktop_route(Call&, std::optional<std::string>, std::optional<std::string>) {
  return core::Err(std::string(kNoLocalRoute));
}

Outcome recovery(Call& call, std::string agent_id, std::optional<OrderedJson> body) {
  // The state is required first, so without it the config directory is not looked up.
  const auto state = QTRY(app_state::required(call, "Not connected to " + agent_id + "."));
  auto dir = app_dirs::config_dir(call);
  if (!dir) return core::Err(std::move(dir).error());
  return dispatch::ordered_answer(desktop_recovery(*state, *dir, agent_id, body));
}

Outcome hosts(Call& call) {
  auto dir = app_dirs::config_dir(call);
  if (!dir) return core::Err(std::move(dir).error());
  return dispatch::ordered_answer(list_my_hosts(*dir));
}

}  // namespace

std::span<const dispatch::Command> commands() {
  using namespace dispatch;
  // Static, so the returned span stays valid after the call. The argument types of an entry follow
  // its function's parameters in order, after the Call.
  static constexpr auto kTable = table(std::array{
      async("local_desktop_route",
            entry<local_desktop_route, opt_text<"hostId">, opt_text<"agentName">>),
      async("desktop_recovery", entry<recovery, text<"agentId">, body_arg>),
      async("list_my_hosts", entry<hosts>),
  });
  return kTable;
}

}  // namespace desktop_routes
