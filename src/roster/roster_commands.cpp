/*
 * Reads the user's agents from the coordinator and starts warm-ups for named ones, then exposes
 * both as commands. Listing goes from the signed-in session to the tenant session to the roster,
 * and stores the result on the way out. Warming resolves one session up front, then spawns a task
 * per accepted name and does not wait for them. The command entries only find the config
 * directory, call these functions and convert the outcome.
 */
#include "roster/roster_commands.hpp"

#include "app_dirs/app_dirs.hpp"
#include "coordinator/base.hpp"
#include "coordinator/resolve.hpp"
#include "coordinator/roster.hpp"
#include "coordinator/sessions.hpp"
#include "coordinator/warm.hpp"
#include "core/text.hpp"
#include "dispatch/params.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "store/store.hpp"

namespace roster {
core::Result<std::vector<store::MyAgent>> list_my_agents(
    const core::Result<std::filesystem::path>& config_dir) {
  // A failed config directory returns here, before any session is loaded.
  const std::filesystem::path dir = QTRY(config_dir);
  const std::string base = QTRY(coordinator::coordinator_base(dir));
  auto global = coordinator::load_session(base);
  if (!global) return core::Err(std::string(coordinator::kNotSignedIn));
  auto tenant = QTRY(coordinator::resolve_tenant_session(dir, base, *global));
  auto agents = QTRY(coordinator::list_agents(tenant.base, tenant.bearer));
  coordinator::remember_verified_roster(tenant.base, tenant.bearer, agents);
  // The saved copy only lets the next start show a list before the network
  // answers; failing to write it must not cost this answer.
  (void)store::save_roster(dir, store::RosterSnapshot{base, coordinator::now_epoch(), agents});
  // Reached only when every step above but the save succeeded. The saved snapshot is tagged with
  // the coordinator's `base`, the remembered roster with the tenant's.
  return agents;
}

std::vector<std::string> warm_names(const std::vector<std::string>& agents) {
  std::vector<std::string> out;
  // The cap counts entries looked at, not names kept: of 70 entries whose first 10 are blank, at
  // most 54 names result.
  const std::size_t examined = std::min(agents.size(), kMaxWarmNames);
  for (std::size_t i = 0; i < examined; ++i) {
    const std::string_view name = core::text::trim(agents[i]);
    if (name.empty() || name.size() > kMaxWarmNameBytes) continue;
    out.emplace_back(name);
  }
  return out;
}

std::string cut_reason(std::string_view reason) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < reason.size(); ++i) {
    // A byte that does not continue a sequence starts the next character.
    if ((static_cast<unsigned char>(reason[i]) & 0xC0) == 0x80) continue;
    // Reached at the first byte of the 65th character, so the cut never splits a sequence. With 65
    // two-byte characters, i is 128 and 64 whole characters remain.
    if (chars == kMaxWarmReasonChars) return std::string(reason.substr(0, i));
    ++chars;
  }
  return std::string(reason);
}

core::Status warm_agents(const std::filesystem::path& config_dir,
                         const std::vector<std::string>& agents, std::string_view reason) {
  // Resolved once, before any task starts, so a failure here means no warm-up was begun.
  const auto session = QTRY(coordinator::coord_session(config_dir));
  const std::string cut = cut_reason(reason);
  // The task owns its strings, copied or moved in, because it may run after this function and its
  // locals are gone.
  for (std::string& name : warm_names(agents)) {
    // Nobody waits for a warm-up: its outcome, whatever it is, is dropped.
    runtime::Runtime::global().spawn([base = session.base, bearer = session.token,
                                      name = std::move(name), cut](const core::CancellationToken&) {
      (void)coordinator::warm_agent(base, bearer, name, cut);
    });
  }
  return {};
}

namespace commands {
namespace {

using dispatch::Call;
using dispatch::Outcome;

Outcome list_my_agents_entry(Call& call) {
  auto agents = roster::list_my_agents(app_dirs::config_dir(call));
  if (!agents) return core::Err(std::move(agents).error());
  // An explicit array, so an empty roster is answered as [] and not null.
  core::json::OrderedJson out = core::json::OrderedJson::array();
  for (const auto& agent : *agents) out.push_back(store::to_json(agent));
  return dispatch::Answer::json_text(out.dump());
}

Outcome warm_agents_entry(Call& call, std::vector<std::string> agents, std::string reason) {
  auto dir = app_dirs::config_dir(call);
  if (!dir) return core::Err(std::move(dir).error());
  auto started = roster::warm_agents(*dir, agents, reason);
  if (!started) return core::Err(std::move(started).error());
  return nlohmann::json(nullptr);
}

}  // namespace

std::span<const dispatch::Command> roster_commands() {
  using namespace dispatch;
  // Static, so the returned span stays valid after the call. The argument names follow the order
  // of the entry's parameters.
  static constexpr auto kTable = table(std::array{
      async("list_my_agents", entry<list_my_agents_entry>),
      async("warm_agents", entry<warm_agents_entry, texts<"agents">, text<"reason">>),
  });
  return kTable;
}

}  // namespace commands
}  // namespace roster
