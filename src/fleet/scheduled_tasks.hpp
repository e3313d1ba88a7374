#pragma once
// A workspace agent's scheduled tasks, kept by the coordinator: listed,
// created, paused or resumed, and cancelled for one agent at a time. The
// page's body goes out unchanged and the coordinator's answer comes back
// unchanged; nothing is checked, cached or stored here.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "dispatch/command.hpp"
#include "net/http_client.hpp"

namespace fleet {

// <base>/fleet/agents/<agent>/introspect/scheduled-tasks[/<task>][/cancel],
// the agent one escaped segment. A name of "." or ".." is refused: it would
// address another resource of the workspace.
core::Result<std::string> scheduled_tasks_url(std::string_view base, std::string_view agent_name,
                                              std::optional<std::int64_t> task_id, bool cancel);

// The answer as the page receives it. A 2xx answer with an empty body is an
// accepted change and gives null, so the page never repeats a cancel or a
// pause the coordinator already took. A refusal gives the answer's "error"
// text, else its "detail" text, else the trimmed body, else
// "<label> returned <status>".
core::Result<core::json::OrderedJson> scheduled_tasks_response(const net::Response& answer,
                                                               std::string_view label);

// scheduled_tasks, create_scheduled_task, update_scheduled_task and
// cancel_scheduled_task.
std::span<const dispatch::Command> scheduled_task_commands();

}  // namespace fleet
