/*
 * Binds the page's command names to the functions of this area. Each table entry pairs a name with
 * an adapter and the argument keys it takes. The adapter wraps one module call in a lambda, and
 * in_config finds the configuration directory, runs the lambda with it and turns the result into
 * an Outcome. Commands that report codes go through coded, which changes only what a missing
 * directory reports.
 */
#include "agent_settings/commands.hpp"

#include <filesystem>
#include <string>

#include "agent_settings/ai_connection.hpp"
#include "agent_settings/app_packages.hpp"
#include "agent_settings/budget.hpp"
#include "agent_settings/capabilities.hpp"
#include "agent_settings/memory.hpp"
#include "agent_settings/model_proposals.hpp"
#include "agent_settings/settings.hpp"
#include "core/json_text.hpp"
#include "paths/paths.hpp"

namespace agent_settings {
namespace {

using dispatch::Answer;
using dispatch::Call;
using dispatch::Outcome;
using namespace dispatch;  // argument kinds
using Text = std::string;
using Path = std::filesystem::path;

// `op` in the application's configuration directory; without one the
// directory's own text is the failure, or `settings_failure` for the
// commands that report only their codes.
template <class Op>
Outcome in_config(Op&& op, std::string_view settings_failure = {}) {
  auto dir = paths::config_dir();
  if (!dir) {
    // An empty settings_failure means the caller gave none, so the directory's own error text is
    // passed on below.
    if (!settings_failure.empty()) return core::Err(std::string(settings_failure));
    return core::Err(std::move(dir).error());
  }
  // The operation runs here, before the return, which is why the adapters' lambdas may capture
  // their arguments by reference.
  return ordered_answer(op(*dir));
}

// For the settings commands, whose failures are codes: a missing directory reads the same as a
// missing session, as kSessionExpired.
template <class Op>
Outcome coded(Op&& op) {
  return in_config(std::forward<Op>(op), kSessionExpired);
}

Outcome settings_read(Call&, Text agent) {
  return coded([&](const Path& d) { return read(d, agent); });
}
Outcome agent_rename(Call&, Text agent, Text name) {
  // Lookup through the Path argument also finds std::filesystem::rename, but its three-argument
  // form wants an error_code, so the call stays with agent_settings::rename.
  return coded([&](const Path& d) { return rename(d, agent, name); });
}
// The profile is handed on as raw JSON; set_working_hours decides which members and values are
// accepted.
Outcome agent_set_working_hours(Call&, Text agent, nlohmann::json profile) {
  return coded([&](const Path& d) { return set_working_hours(d, agent, profile); });
}
Outcome agent_rest(Call&, Text agent) {
  return coded([&](const Path& d) { return rest(d, agent); });
}
Outcome agent_wake(Call&, Text agent) {
  return coded([&](const Path& d) { return wake(d, agent); });
}

// The adapter's name differs from the module function's, so the table's entry<...> names one
// function and not an overload set. The same holds for the adapters below.
Outcome budget(Call&, Text agent) {
  return in_config([&](const Path& d) { return inference_budget(d, agent); });
}
Outcome reset_budget(Call&, Text agent) {
  return in_config([&](const Path& d) { return reset_inference_budget(d, agent); });
}
Outcome connection(Call&, Text agent) {
  return in_config([&](const Path& d) { return ai_connection(d, agent); });
}
Outcome agent_capabilities(Call&, Text agent) {
  return in_config([&](const Path& d) { return capabilities(d, agent); });
}

// The surface needs no check here: model_proposal reads everything but "room" as "direct".
Outcome proposal(Call&, Text id, Text surface) {
  return in_config([&](const Path& d) { return model_proposal(d, id, surface); });
}
// The decision and the id are checked in decide_model_proposal, which runs only once the directory
// is known; without a directory, that failure is reported even for a bad decision.
Outcome decide_proposal(Call&, Text id, Text decision, Text surface) {
  return in_config([&](const Path& d) { return decide_model_proposal(d, id, decision, surface); });
}

Outcome manage_agent_memory(Call&, Text agent, nlohmann::json request) {
  return in_config([&](const Path& d) { return manage_memory(d, agent, request); });
}
Outcome wipe_agent_memory(Call&, Text agent) {
  return in_config([&](const Path& d) { return wipe_memory(d, agent); });
}

Outcome list_packages(Call&) {
  return in_config([&](const Path& d) { return list_app_packages(d); });
}
Outcome get_package(Call&, Text id) {
  return in_config([&](const Path& d) { return get_app_package(d, id); });
}
Outcome review_package(Call&, Text id, Text status, Text hash, Text note,
                       nlohmann::json checklist) {
  // The values follow the field order of PackageReview. The first three are all strings, so a
  // swapped pair would still compile and send, say, the note as the hash.
  PackageReview review{std::move(status), std::move(hash), std::move(note), std::move(checklist)};
  return in_config([&](const Path& d) { return review_app_package(d, id, review); });
}

// All run as tasks: each waits on the coordinator.
constexpr auto kCommands = table(std::array{
    async("agent_settings_read", entry<settings_read, text<"agentName">>),
    async("agent_rename", entry<agent_rename, text<"agent">, text<"displayName">>),
    async("agent_set_working_hours",
          entry<agent_set_working_hours, text<"agent">, value<"temporalProfile">>),
    async("agent_rest", entry<agent_rest, text<"agent">>),
    async("agent_wake", entry<agent_wake, text<"agent">>),
    async("agent_inference_budget", entry<budget, text<"agentName">>),
    async("reset_agent_inference_budget", entry<reset_budget, text<"agentName">>),
    async("agent_ai_connection", entry<connection, text<"agentName">>),
    async("agent_capabilities", entry<agent_capabilities, text<"agentName">>),
    async("model_proposal", entry<proposal, text<"proposalId">, text<"surface">>),
    async("decide_model_proposal",
          entry<decide_proposal, text<"proposalId">, text<"decision">, text<"surface">>),
    async("manage_agent_memory", entry<manage_agent_memory, text<"agentName">, value<"request">>),
    async("wipe_agent_memory", entry<wipe_agent_memory, text<"agentName">>),
    async("list_agent_app_packages", entry<list_packages>),
    async("get_agent_app_package", entry<get_package, text<"packageId">>),
    async("review_agent_app_package",
          entry<review_package, text<"packageId">, text<"status">, text<"expectedContentHash">,
                text<"note">, value<"checklist">>),
});

}  // namespace

// The table is a constant at namespace scope, so the span stays valid after the call.
std::span<const dispatch::Command> commands() {
  return kCommands;
}

}  // namespace agent_settings
