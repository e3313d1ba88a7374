/*
 * Relays commands on an agent's scheduled tasks to the coordinator. Each command calls one
 * exchange function with its method, optional task id, cancel flag, body and label; that function
 * obtains the coordinator session, builds the URL, sends the request and has the answer mapped to
 * JSON or an error. No agent session is involved, so the agent is addressed by name.
 */
#include "fleet/scheduled_tasks.hpp"

#include <string>
#include <utility>

#include "coordinator/request.hpp"
#include "core/json_text.hpp"
#include "core/text.hpp"
#include "dispatch/call.hpp"
#include "dispatch/params.hpp"
#include "net/status_text.hpp"
#include "url/url.hpp"

namespace fleet {
namespace {

using Json = core::json::OrderedJson;

// Each label names its request and also opens the error texts made here, as in "create scheduled
// task: invalid JSON: ...".
constexpr std::string_view kListLabel = "scheduled tasks";
constexpr std::string_view kCreateLabel = "create scheduled task";
constexpr std::string_view kUpdateLabel = "update scheduled task";
constexpr std::string_view kCancelLabel = "cancel scheduled task";

// The refusal's own words, when it has any.
std::string refusal_message(const net::Response& answer) {
  // "detail" is looked up only when there is no "error" member. A body that is not a JSON object,
  // such as a plain text line, falls through to the trimmed text, which may be empty; the caller
  // then words the message itself.
  if (auto parsed = core::json::parse(answer.body); parsed && parsed->is_object()) {
    const core::json::Node* member = parsed->find("error");
    if (!member) member = parsed->find("detail");
    if (member && member->kind == core::json::Node::Kind::String) return member->text;
  }
  return std::string(core::text::trim(answer.body));
}

// The session is asked for on every call and the URL is built before anything is sent, so a bad
// agent name costs no request. A task id selects one task, and the cancel flag is set only
// together with an id.
core::Result<Json> exchange(std::string_view method, std::string_view agent,
                            std::optional<std::int64_t> task, bool cancel,
                            std::optional<nlohmann::json> body, std::string_view label) {
  const auto session = QTRY(coordinator::coord_session());
  std::string target = QTRY(scheduled_tasks_url(session.base, agent, task, cancel));
  // One request per call, also after a 401: the coordinator decides, the
  // page shows what it said.
  return coordinator::run(session, {.method = method,
                                    .to = coordinator::WholeUrl{std::move(target)},
                                    .body = std::move(body),
                                    .phrase = label,
                                    .label = label,
                                    .map = scheduled_tasks_response});
}

dispatch::Outcome list(dispatch::Call&, std::string agent) {
  return dispatch::ordered_answer(
      exchange("GET", agent, std::nullopt, false, std::nullopt, kListLabel));
}

dispatch::Outcome create(dispatch::Call&, std::string agent, nlohmann::json body) {
  return dispatch::ordered_answer(
      exchange("POST", agent, std::nullopt, false, std::move(body), kCreateLabel));
}

// Creating and updating both use POST; only the task id in the URL tells them apart.
dispatch::Outcome update(dispatch::Call&, std::string agent, std::int64_t task,
                         nlohmann::json body) {
  return dispatch::ordered_answer(
      exchange("POST", agent, task, false, std::move(body), kUpdateLabel));
}

// Cancelling needs no details from the page, so the body is an empty object.
dispatch::Outcome cancel(dispatch::Call&, std::string agent, std::int64_t task) {
  return dispatch::ordered_answer(
      exchange("POST", agent, task, true, nlohmann::json::object(), kCancelLabel));
}

}  // namespace

core::Result<std::string> scheduled_tasks_url(std::string_view base, std::string_view agent_name,
                                              std::optional<std::int64_t> task_id, bool cancel) {
  // This first parse only checks the base, so that its errors name the coordinator URL. The result
  // is built from the original text further down.
  auto parsed = url::parse(base);
  if (!parsed) return core::Err("coordinator URL: " + parsed.error());
  if (parsed->opaque_path)
    return core::Err(std::string("coordinator URL cannot hold path segments"));
  const std::string task = task_id ? std::to_string(*task_id) : std::string();
  coordinator::Segments segments{"fleet", "agents", agent_name, "introspect", "scheduled-tasks"};
  // Presence is tested, not the value, so id 0 still gets its segment. With agent "ops", task 7
  // and cancel set, the path ends in "/fleet/agents/ops/introspect/scheduled-tasks/7/cancel".
  if (task_id) segments.push_back(task);
  if (cancel) segments.push_back("cancel");
  auto built = QTRY(coordinator::coordinator_url(base, segments));
  return built.href();
}

core::Result<Json> scheduled_tasks_response(const net::Response& answer, std::string_view label) {
  if (answer.success()) {
    // A body of white space alone counts as empty. This comes before the parse, which would
    // otherwise report an accepted change as invalid JSON.
    if (core::text::trim(answer.body).empty()) return Json();
    // One reading of the body, by the strict reader.
    auto value = core::json::parse(answer.body);
    if (!value) return core::Err(std::string(label) + ": invalid JSON: " + value.error());
    return value->to_ordered_json();
  }
  std::string message = refusal_message(answer);
  // Reached when the refusal has a blank body or an empty "error" or "detail" text, so the page
  // still gets a message with the status.
  if (message.empty())
    message = std::string(label) + " returned " + net::status_text(answer.status);
  return core::Err(std::move(message));
}

std::span<const dispatch::Command> scheduled_task_commands() {
  using namespace dispatch;
  // Tasks: each waits on the coordinator, none on an agent session.
  static constexpr auto kTable = table(std::array{
      async("scheduled_tasks", entry<list, text<"agentName">>),
      async("create_scheduled_task", entry<create, text<"agentName">, value<"body">>),
      async("update_scheduled_task",
            entry<update, text<"agentName">, i64<"taskId">, value<"body">>),
      async("cancel_scheduled_task", entry<cancel, text<"agentName">, i64<"taskId">>),
  });
  // The table is static, so the span given out stays valid after the return.
  return kTable;
}

}  // namespace fleet
