/*
 * Admits a URL and name only when they match an agent of the workspace roster, then connects to
 * that agent with the tenant bearer. The remembered roster is asked first, and a miss there leads
 * to a fresh listing, which is remembered in turn. Both checks normalise the URL before matching.
 * From the match on, the agent's own URL and name are used, and the caller's URL serves only to
 * register the session.
 */
#include "conversations/workspace_agents.hpp"

#include "coordinator/base.hpp"
#include "coordinator/resolve.hpp"
#include "coordinator/roster.hpp"
#include "coordinator/urls.hpp"
#include "coordinator/warm.hpp"
#include "core/text.hpp"
#include "runtime/runtime.hpp"

namespace conversations {
namespace {}  // namespace

core::Result<std::optional<store::MyAgent>> verify_workspace_agent_fast(
    const coordinator::TenantSession& tenant, std::string_view url, std::string_view name) {
  const std::string normalised = QTRY(coordinator::normalize_agent_endpoint_url(url));
  auto answer = coordinator::VERIFIED_ROSTER.match(tenant.base, tenant.bearer, normalised, name);
  // A miss is a success that holds nothing, so the caller can tell "ask the coordinator" from a
  // URL that cannot be normalised, which is an error.
  if (!answer) return std::optional<store::MyAgent>();
  return std::move(*answer);
}

core::Result<store::MyAgent> verify_workspace_agent(const coordinator::TenantSession& tenant,
                                                    std::string_view url, std::string_view name) {
  const std::string normalised = QTRY(coordinator::normalize_agent_endpoint_url(url));
  auto roster = QTRY(coordinator::list_agents(tenant.base, tenant.bearer));
  auto match = coordinator::matching_agent(roster, normalised, name);
  // The roster is moved away here, so the match has to be taken before this line.
  coordinator::remember_verified_roster(tenant.base, tenant.bearer, std::move(roster));
  if (!match) return core::Err(std::string(kNotAWorkspaceAgent));
  return std::move(*match);
}

core::Result<a2a::AgentCardInfo> connect_my_agent(app_state::AppState& state,
                                                  const std::filesystem::path& config_dir,
                                                  std::string_view url, std::string_view agent_name,
                                                  const AgentOptions& options) {
  const std::string_view name = core::text::trim(agent_name);
  // The limit counts bytes of the trimmed name, not characters: 128 bytes pass, 129 are refused.
  if (name.empty() || name.size() > kMaxFleetNameBytes)
    return core::Err(std::string(kInvalidFleetName));
  const std::string base = QTRY(coordinator::coordinator_base(config_dir));
  auto global = coordinator::load_session(base);
  if (!global) return core::Err(std::string(coordinator::kNotSignedIn));
  const coordinator::TenantSession tenant =
      QTRY(coordinator::resolve_tenant_session(config_dir, base, *global));

  auto matched = QTRY(verify_workspace_agent_fast(tenant, url, name));
  // An empty fast answer is not a refusal yet, since the agent may be newer than the remembered
  // roster; only a miss in the fresh listing ends the connect.
  if (!matched) matched = QTRY(verify_workspace_agent(tenant, url, name));

  auto card = QTRY(a2a::fetch_agent_card_with_bearer(matched->url, tenant.bearer, options.card));
  // The card's own URL is replaced before the connection is created from it, so the URL a card
  // states about itself does not decide where the bearer goes.
  card.url = QTRY(coordinator::normalize_agent_endpoint_url(matched->url));
  a2a::AuthKind kind = card.auth_kind();
  a2a::Connection connection = QTRY(a2a::Connection::create(
      card, a2a::AuthConfig{a2a::AuthConfig::Bearer{tenant.bearer}}, options.connection));
  connection.workspace_agent = true;

  (void)state.register_session(std::string(url), std::move(connection), matched->name,
                               app_state::DesktopWorkspace::make(base, *global));
  // The captures are made by value because `tenant` and `matched` are locals that may be gone
  // before the task runs.
  runtime::Runtime::global().spawn([base = tenant.base, bearer = tenant.bearer,
                                    agent = matched->name](const core::CancellationToken&) {
    (void)coordinator::warm_agent(base, bearer, agent, "connect");
  });
  return a2a::AgentCardInfo{std::move(card), std::move(kind)};
}

}  // namespace conversations
