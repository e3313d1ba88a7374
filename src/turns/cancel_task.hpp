#pragma once
// Stop. `cancel_task` stops the streamed turn this client is receiving: it
// asks the agent to cancel the task (once the stream has named it) and
// cancels the turn's token itself when the agent cannot be asked, when the
// request fails, and in any case a while after it was called. It works only
// from the ActiveTask's copies and never waits behind the running turn.
// `cancel_remote_task` asks an agent to cancel a task this client merely
// mirrors; it queues behind the session's connection like any request.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app_state/app_state.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"

namespace turns {

struct CancelTiming {
  std::chrono::milliseconds poll{100};
  int polls = 40;  // after the first look, about 4 s in all
  std::chrono::milliseconds fallback{15'000};
};

// How a refusal begins when the agent answered that the task cannot be
// cancelled (it goes on): the page tells it from every other failure by it.
inline constexpr std::string_view kNotCancelable = "task not cancelable";

// One tasks/cancel. A 2xx answer whose JSON carries an "error" member is a
// refusal too ("cancel agent error <code>: <message>", after
// kNotCancelable and ": " when the code says the task cannot be cancelled);
// transport failures are "cancel POST: …", other statuses
// "cancel HTTP <status>: <body>".
core::Status send_cancel(const net::HttpClient& http, std::string_view endpoint_url,
                         const std::optional<std::string>& bearer, std::string_view task_id);

// Resolves (an empty status) when there is no session or no running send;
// fails only when the request to the agent failed, after cancelling the
// token, or when the agent answered that the task cannot be cancelled: then
// the turn is left running, its fallback disarmed, for the agent to end.
core::Status cancel_task(app_state::AppState& state, std::string_view agent_id,
                         const CancelTiming& timing = {});

core::Status cancel_remote_task(app_state::AppState& state, std::string_view agent_id,
                                std::string_view task_id);

}  // namespace turns
