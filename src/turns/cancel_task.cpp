#include "turns/cancel_task.hpp"

#include <atomic>
#include <future>
#include <memory>

#include "a2a/auth.hpp"
#include "a2a/client.hpp"
#include "core/json_reader.hpp"
#include "core/json_text.hpp"
#include "net/status_text.hpp"
#include "runtime/runtime.hpp"

namespace turns {
namespace {

std::string secret_free(std::string text, const std::optional<std::string>& bearer) {
  return bearer ? a2a::redact(std::move(text), *bearer) : text;
}

// The error code by which an agent says that the task goes on and cannot be
// cancelled: nothing stopped, and stopping the turn here would only hide the
// agent's work that is still arriving.
constexpr std::int64_t kTaskNotCancelable = -32002;

struct Refusal {
  std::string text;
  bool not_cancelable = false;
};

// The JSON-RPC refusal inside a 2xx answer, if the body is one.
std::optional<Refusal> in_band_refusal(const std::string& body) {
  auto node = core::json::parse(body);
  if (!node.ok()) return std::nullopt;
  const core::json::Json value = node->to_json();
  if (!value.is_object()) return std::nullopt;
  auto error = value.find("error");
  if (error == value.end() || error->is_null()) return std::nullopt;
  std::string code = "?";
  std::string message;
  bool not_cancelable = false;
  if (error->is_object()) {
    if (auto c = error->find("code"); c != error->end() && c->is_number_integer()) {
      code = std::to_string(c->get<std::int64_t>());
      not_cancelable = c->get<std::int64_t>() == kTaskNotCancelable;
    }
    if (auto m = error->find("message"); m != error->end() && m->is_string())
      message = m->get<std::string>();
  } else {
    message = core::json::dump(*error);
  }
  std::string text = "cancel agent error " + code + ": " + message;
  if (not_cancelable) text = std::string(kNotCancelable) + ": " + text;
  return Refusal{std::move(text), not_cancelable};
}

bool refused_as_not_cancelable(const core::Status& sent) {
  return !sent.ok() && sent.error().starts_with(kNotCancelable);
}

// One poll's wait, on the runtime's timers like the fallback, so that a test
// holding their time decides how long the polls have waited.
void wait_for_next_poll(std::chrono::milliseconds poll) {
  auto over = std::make_shared<std::promise<void>>();
  auto waited = over->get_future();
  runtime::Runtime::global().after(poll,
                                   [over](const core::CancellationToken&) { over->set_value(); });
  waited.wait();
}

}  // namespace

core::Status send_cancel(const net::HttpClient& http, std::string_view endpoint_url,
                         const std::optional<std::string>& bearer, std::string_view task_id) {
  net::Request request = net::Request::post(std::string(endpoint_url));
  request.follow_redirects = true;  // the bearer stays with the first origin
  request.json(a2a::build_task_body("tasks/cancel", task_id).dump());
  if (bearer) {
    if (!a2a::header_value_ok(*bearer))
      return core::Err(std::string("cancel POST: invalid value for header Authorization"));
    request.bearer(*bearer);
  }
  auto response = http.send(request);
  if (!response.ok()) return core::Err("cancel POST: " + secret_free(response.error(), bearer));
  if (!response->success())
    return core::Err("cancel HTTP " + net::status_text(response->status) + ": " +
                     secret_free(response->body, bearer));
  // An agent that says no in band has not stopped anything.
  if (auto refusal = in_band_refusal(response->body))
    return core::Err(secret_free(std::move(refusal->text), bearer));
  return {};
}

core::Status cancel_task(app_state::AppState& state, std::string_view agent_id,
                         const CancelTiming& timing) {
  auto session = state.get(agent_id);
  if (!session) return {};
  std::optional<app_state::ActiveTask> running = (*session)->active_task();
  session->reset();  // the stop needs only the copies
  if (!running) return {};

  // Whatever the agent does, the turn ends locally a while from now, unless
  // the agent said the task cannot be cancelled. The token is this turn's
  // own, so a late fallback cannot touch a later turn.
  auto refused = std::make_shared<std::atomic<bool>>(false);
  runtime::Runtime::global().after(
      timing.fallback, [token = running->control.token, refused](const core::CancellationToken&) {
        if (!refused->load()) token.cancel();
      });

  std::optional<std::string> task_id = running->control.task_id->get();
  for (int i = 0; !task_id && i < timing.polls; ++i) {
    wait_for_next_poll(timing.poll);
    task_id = running->control.task_id->get();
  }
  if (!task_id) {
    running->control.token.cancel();
    return {};
  }
  auto sent = send_cancel(*running->client, running->url, running->bearer, *task_id);
  if (refused_as_not_cancelable(sent)) {
    // The agent works on and its stream goes on: the turn stays its to end.
    refused->store(true);
    return sent;
  }
  if (!sent.ok()) running->control.token.cancel();
  return sent;
}

core::Status cancel_remote_task(app_state::AppState& state, std::string_view agent_id,
                                std::string_view task_id) {
  std::shared_ptr<app_state::AgentSession> session = QTRY(state.get(agent_id));
  auto connection = session->connection.lock();
  std::optional<std::string> bearer = QTRY(connection->bearer());
  return send_cancel(*connection->http, connection->url, bearer, task_id);
}

}  // namespace turns
