/*
 * Posts one message, waits for the complete answer and maps its JSON to a SendResult. The
 * session's connection stays locked from the message settings through the request to the reading
 * of the answer, because each of these steps reads or changes it. The context id that the answer
 * leaves on the connection is part of that shared state.
 */
#include "turns/blocking_send.hpp"

#include "a2a/card.hpp"
#include "a2a/turn.hpp"
#include "a2a/types.hpp"

namespace turns {

namespace {

// A Message in place of a task: the agent's whole, finished reply.
core::Result<SendResult> message_reply(a2a::Connection& connection, const core::json::Json& value) {
  auto message = a2a::message_from_value(value);
  if (!message) return core::Err("parse response Message: " + message.error());
  SendResult r;
  // The id is read from the raw JSON. When it is absent or not a string, the connection keeps the
  // context it had.
  if (auto it = value.find("contextId"); it != value.end() && it->is_string()) {
    r.context_id = it->get<std::string>();
    connection.context_id = r.context_id;
  }
  r.state = "completed";
  r.text = message->text();
  r.files = message->files();
  return r;
}

}  // namespace

core::Result<SendResult> read_blocking_answer(a2a::Connection& connection,
                                              const core::json::Json& answer) {
  std::optional<std::string> recovery;
  std::optional<core::json::Json> message;
  // A copy, because the result may be taken out below while the caller's answer is const.
  core::json::Json value = answer;
  if (value.is_object()) {
    if (auto it = value.find("result"); it != value.end()) {
      // This must be read before the move below empties the result.
      recovery = a2a::recovery_context(*it);
      // The null default makes a result without a "kind" compare unequal, so it is treated as a
      // task.
      if (it->is_object() && it->value("kind", core::json::Json()) == "message") {
        message = std::move(*it);
        // With the Message removed, the parser no longer tries to read it as a Task, yet still
        // sees an error beside it. That error is checked first and wins over the reply.
        value.erase(it);
      } else if (it->is_null()) {
        value.erase(it);  // a null result is no result
      }
    }
  }
  auto response = a2a::json_rpc_response_from_value(value);
  if (!response) return core::Err("parse response Task: " + response.error());
  if (const auto& error = response->error) {
    const core::json::Json* data = error->data ? &*error->data : nullptr;
    if (auto words = a2a::version_refusal(error->code, error->message, data, connection.card.name))
      return core::Err(std::move(*words));
    return core::Err("agent error " + std::to_string(error->code) + ": " + error->message);
  }
  if (message) return message_reply(connection, *message);
  if (!response->result) return core::Err(std::string("empty JSON-RPC result"));
  const a2a::Task& task = *response->result;

  // The recovery context goes before the task's own, and with neither the connection is left
  // unchanged. With recovery "c2" and task context "c1", the connection moves to "c2" while the
  // result reports "c1" as context_id and "c2" as recovery_context_id. The test must precede the
  // move of `recovery` below.
  if (recovery)
    connection.context_id = recovery;
  else if (task.context_id)
    connection.context_id = task.context_id;

  SendResult r;
  r.recovery_context_id = std::move(recovery);
  r.task_id = task.id;
  r.context_id = task.context_id;
  r.state = task.status.state;
  r.text = task.answer_text();
  r.files = task.file_links();
  // For these two end states the answer text doubles as the reason for the failure.
  if (r.state == "failed" || r.state == "rejected") r.error = r.text;
  return r;
}

core::Result<SendResult> blocking_send(app_state::AppState& state, const SendEnv& env,
                                       const SendArgs& args) {
  PreparedSend prepared = QTRY(prepare_send(state, env, args));
  auto connection = prepared.session->connection.lock();
  apply_message_settings(*connection, args, std::move(prepared.context));

  const std::vector<core::json::Json> parts =
      QTRY(connection->build_file_parts(prepared.attachments));
  const core::json::Json body =
      connection->build_request("message/send", args.text, parts, true, args.origin_message_id);
  std::optional<std::string> bearer = QTRY(connection->bearer());
  net::Response response = QTRY(connection->send_once(body, bearer));
  // One retry only: clearing the token makes the next bearer() call start without the refused one.
  // The same body is sent again, and a second 401 goes on to read_json like any other answer.
  // `bearer` is reassigned so that the redaction below looks for the token last sent.
  if (response.status == 401 && connection->auth.uses_client_credentials()) {
    connection->token.clear();
    bearer = QTRY(connection->bearer());
    response = QTRY(connection->send_once(body, bearer));
  }
  auto answer = a2a::Connection::read_json(response);
  if (!answer) {
    // An agent that echoes the request must not carry our token into the text.
    return core::Err(bearer ? a2a::redact(std::move(answer).error(), *bearer)
                            : std::move(answer).error());
  }
  return read_blocking_answer(*connection, *answer);
}

}  // namespace turns
