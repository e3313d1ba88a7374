/*
 * Connects command names to the fleet functions that do the work. The table at the end binds each
 * name and its arguments to an entry; the entry fetches the application state, calls the function
 * of the same name in the enclosing namespace and turns the result into an outcome. Answers leave
 * in three forms: agent text wrapped as one JSON string, JSON already written out, or null for a
 * deletion.
 */
#include "fleet/fleet_commands.hpp"

#include <memory>
#include <optional>
#include <string>

#include "app_dirs/app_dirs.hpp"
#include "app_state/of_call.hpp"
#include "dispatch/call.hpp"
#include "dispatch/params.hpp"
#include "fleet/activity.hpp"
#include "fleet/apps.hpp"
#include "fleet/console_ticket.hpp"
#include "fleet/vault_secret.hpp"
#include "shell/app.hpp"

namespace fleet {
namespace {

using dispatch::Answer;
using dispatch::Call;
using dispatch::Outcome;

}  // namespace

// Named as their commands, apart from the module functions they call.
namespace entries {
namespace {

// The answer text travels as one JSON string; the page parses it.
Outcome as_text(core::Result<std::string> result) {
  // An error passes through with its text unchanged. On success even a body that is itself JSON
  // gets quoted, so {"a":1} reaches the page as a string holding those characters.
  if (!result) return core::Err(std::move(result).error());
  return nlohmann::json(std::move(result).value());
}

// The function to call is a template argument, fixed at compile time, so it must take the state
// first and give a text result. The state is held in a local until the call has returned, and a
// missing state ends the command before the function runs.
template <auto Read, class... A>
Outcome with_state(Call& call, A&&... args) {
  const auto state = QTRY(app_state::required(call));
  return as_text(Read(*state, std::forward<A>(args)...));
}

// The "fleet::" is needed: inside this namespace the bare name means the entry itself, not the
// module function.
Outcome list_apps(Call& call, std::string agent_id) {
  return with_state<fleet::list_apps>(call, agent_id);
}

Outcome app_token(Call& call, std::string agent_id, std::string slug) {
  const auto state = QTRY(app_state::required(call));
  auto answer = fleet::app_token(*state, agent_id, slug);
  if (!answer) return core::Err(std::move(answer).error());
  // Passed on as finished text because a plain nlohmann::json object sorts its keys, which would
  // lose the agent's member order.
  return Answer::json_text(answer->dump());
}

Outcome delete_app(Call& call, std::string agent_id, std::string slug) {
  const auto state = QTRY(app_state::required(call));
  auto done = fleet::delete_app(*state, agent_id, slug);
  if (!done) return core::Err(std::move(done).error());
  // A deletion has nothing to report, so success is null.
  return nlohmann::json(nullptr);
}

Outcome vault_store_secret(Call& call, std::string agent_id, std::string label, std::string value) {
  return with_state<fleet::vault_store_secret>(call, agent_id, label, value);
}

Outcome agent_usage(Call& call, std::string agent_id) {
  return with_state<fleet::agent_usage>(call, agent_id);
}

Outcome agent_threads(Call& call, std::string agent_id) {
  return with_state<fleet::agent_threads>(call, agent_id);
}

Outcome agent_thread_messages(Call& call, std::string agent_id, std::string session_id) {
  return with_state<fleet::agent_thread_messages>(call, agent_id, session_id);
}

Outcome agent_timeline(Call& call, std::string agent_id, std::optional<double> before,
                       std::optional<std::uint32_t> limit, std::optional<std::uint32_t> version,
                       std::optional<std::string> cursor, std::optional<std::string> anchor_id,
                       std::optional<std::string> direction) {
  // The values fill the members by position, in the order TimelineQuery declares them. The last
  // three share one type, so swapping two would still compile and send them under the wrong names.
  TimelineQuery query{
      before, limit, version, std::move(cursor), std::move(anchor_id), std::move(direction)};
  return with_state<fleet::agent_timeline>(call, agent_id, query);
}

Outcome agent_files(Call& call, std::string agent_id, std::optional<std::string> session_id) {
  return with_state<fleet::agent_files>(call, agent_id, session_id);
}

Outcome agent_episode(Call& call, std::string agent_id, std::string episode_id,
                      std::optional<std::string> passage_id) {
  // Written out instead of using the shared helper, because the configuration directory is needed
  // as well. Both are obtained before the agent is asked, and failing to get either ends the call.
  const auto state = QTRY(app_state::required(call));
  auto dir = app_dirs::config_dir(call);
  if (!dir) return core::Err(std::move(dir).error());
  return as_text(fleet::agent_episode(*state, *dir, agent_id, episode_id, passage_id));
}

Outcome console_info(Call& call, std::string agent_id) {
  const auto state = QTRY(app_state::required(call));
  auto dir = app_dirs::config_dir(call);
  if (!dir) return core::Err(std::move(dir).error());
  auto ticket = fleet::console_info(*state, *dir, agent_id);
  if (!ticket) return core::Err(std::move(ticket).error());
  // The ordered object is dumped at once, so the member order chosen by the conversion survives.
  return Answer::json_text(to_json(*ticket).dump());
}

}  // namespace
}  // namespace entries

// The returned span refers to the table without owning it, so the table is static and outlives
// every caller. In each row the argument names follow the order of the entry's parameters after
// the call itself; a new parameter needs its name at the same place.
std::span<const dispatch::Command> commands() {
  using namespace dispatch;
  static constexpr auto kTable = table(std::array{
      // All run as tasks: each waits on an agent or the coordinator, most of
      // them behind the agent's connection lock.
      async("list_apps", entry<entries::list_apps, text<"agentId">>),
      async("app_token", entry<entries::app_token, text<"agentId">, text<"slug">>),
      async("delete_app", entry<entries::delete_app, text<"agentId">, text<"slug">>),
      async("vault_store_secret",
            entry<entries::vault_store_secret, text<"agentId">, text<"label">, text<"value">>),
      async("agent_usage", entry<entries::agent_usage, text<"agentId">>),
      async("agent_threads", entry<entries::agent_threads, text<"agentId">>),
      async("agent_thread_messages",
            entry<entries::agent_thread_messages, text<"agentId">, text<"sessionId">>),
      async("agent_timeline", entry<entries::agent_timeline, text<"agentId">, opt_number<"before">,
                                    opt_u32<"limit">, opt_u32<"version">, opt_text<"cursor">,
                                    opt_text<"anchorId">, opt_text<"direction">>),
      async("agent_files", entry<entries::agent_files, text<"agentId">, opt_text<"sessionId">>),
      async(
          "agent_episode",
          entry<entries::agent_episode, text<"agentId">, text<"episodeId">, opt_text<"passageId">>),
      async("console_info", entry<entries::console_info, text<"agentId">>),
  });
  return kTable;
}

}  // namespace fleet
