#include "turns/streaming_send.hpp"

#include "conversations/chat_context.hpp"
#include "core/text.hpp"
#include "turns/nullable.hpp"
#include "user_locale/user_locale.hpp"

namespace turns {
namespace {

using OJ = core::json::OrderedJson;

}  // namespace

SendResult send_result_from(const a2a::StreamOutcome& outcome) {
  SendResult r;
  r.recovery_context_id = outcome.recovery_context_id;
  r.task_id = outcome.task_id.value_or(std::string());
  r.context_id = outcome.context_id;
  r.state = outcome.state;
  r.text = outcome.text;
  r.files = outcome.files;
  r.error = outcome.error;
  r.delivery_interrupted = outcome.delivery_interrupted;
  r.agent_unreachable = outcome.agent_unreachable;
  r.provider_error = outcome.provider_error;
  r.receipt = outcome.receipt;
  return r;
}

OJ to_json(const SendResult& result) {
  OJ out = OJ::object();
  out["recovery_context_id"] = nullable(result.recovery_context_id);
  out["task_id"] = result.task_id;
  out["context_id"] = nullable(result.context_id);
  out["state"] = result.state;
  out["text"] = result.text;
  OJ files = OJ::array();
  for (const auto& link : result.files) files.push_back(a2a::to_json(link));
  out["files"] = std::move(files);
  out["error"] = nullable(result.error);
  out["delivery_interrupted"] = result.delivery_interrupted;
  out["provider_error"] = nullable(result.provider_error);
  out["receipt"] = nullable(result.receipt);
  // Only a turn whose agent stopped answering carries it: every other
  // record stays as its readers know it.
  if (result.agent_unreachable) out["agent_unreachable"] = true;
  return out;
}

void apply_message_settings(a2a::Connection& connection, const SendArgs& args,
                            std::optional<std::string> context) {
  connection.context_id = std::move(context);
  connection.task_id = core::text::non_empty(args.task_id);
  connection.device_id = core::text::non_empty(args.device_id);
  connection.locale = args.locale ? user_locale::valid_locale_tag(*args.locale) : std::nullopt;
  connection.voice_context =
      args.voice_context ? a2a::bounded_voice_context(*args.voice_context) : std::nullopt;
}

core::Result<PreparedSend> prepare_send(app_state::AppState& state, const SendEnv& env,
                                        const SendArgs& args) {
  PreparedSend p;
  // Attachments first: an ungranted file fails the same way whether or not
  // the agent is connected, and before anything is touched.
  const attachments::AttachmentGrants none;
  p.attachments =
      QTRY(attachments::read_attachments(env.grants ? *env.grants : none, args.attachments));
  p.session = QTRY(state.get(args.agent_id));
  conversations::PrepareBounds bounds;
  bounds.wait = conversations::kSendPrepareWait;
  p.context = conversations::prepare_chat_context(env.config_dir, p.session->agent_name,
                                                  args.context_id, "send", bounds);
  return p;
}

core::Result<SendResult> streaming_send(app_state::AppState& state, const SendEnv& env,
                                        const SendArgs& args, const EventSink& sink) {
  PreparedSend prepared = QTRY(prepare_send(state, env, args));
  app_state::AgentSession& session = *prepared.session;
  const a2a::StreamControl control;

  // Held for the whole turn: a second send to this agent queues behind it.
  auto connection = session.connection.lock();
  apply_message_settings(*connection, args, std::move(prepared.context));
  std::optional<std::string> bearer = QTRY(connection->bearer());

  const app_state::ActiveTask mine{connection->http, connection->url, std::move(bearer),
                                   connection->context_id, control};
  session.set_active_task(mine);

  const a2a::Emit emit = [&](a2a::StreamEvent event) {
    auto [task_id, msg] = a2a::stream_event_to_msg(std::move(event), control);
    sink(a2a::StreamEvt{args.agent_id, args.origin_message_id, std::move(task_id), std::move(msg)});
  };
  auto outcome = a2a::send_message_stream(*connection, args.text, prepared.attachments,
                                          args.origin_message_id, control, emit, env.stream);
  // A message sent during the task may have made its own stream the active
  // one; that one is not ours to clear.
  session.clear_active_task(mine);
  if (!outcome) return core::Err(std::move(outcome).error());
  return send_result_from(*outcome);
}

}  // namespace turns
