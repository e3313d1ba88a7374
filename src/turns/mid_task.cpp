/*
 * Sends a message on a stream of its own while another turn may be running, and reports whether
 * the agent took it, queued it or stayed silent. The target comes from copies kept for the running
 * turn, so its connection lock is not needed; a spoken message without a running turn takes the
 * target from the locked connection instead. The forwarder and the deadline timer share the
 * `responded` flag: the first event sets it, and the timer cancels only a stream on which it is
 * still unset.
 */
#include "turns/mid_task.hpp"

#include <map>

#include "a2a/client.hpp"
#include "a2a/send_stream.hpp"
#include "a2a/stream.hpp"
#include "a2a/stream_msg.hpp"
#include "net/status_text.hpp"
#include "runtime/runtime.hpp"
#include "turns/nullable.hpp"
#include "user_locale/user_locale.hpp"

namespace turns {
namespace {

using OJ = core::json::OrderedJson;

// A connection that only carries the target's client, URL and this message's
// headers, so the shared streamed-request code can send it.
core::Result<a2a::Connection> carrier(const SendTarget& target, const MidTaskArgs& args) {
  // The auth configuration stays empty because the bearer is handed to the request separately.
  a2a::AgentCard card;
  card.url = target.url;
  a2a::Connection c = QTRY(a2a::Connection::create(std::move(card), a2a::AuthConfig{}));
  c.http = target.client;
  c.device_id = args.device_id;  // sent whenever given, also when blank
  c.locale = args.locale ? user_locale::valid_locale_tag(*args.locale) : std::nullopt;
  return c;
}

bool advertises_mid_task(const a2a::AgentCard& card) {
  for (const auto& ext : card.capabilities.extensions)
    if (ext.uri == kMidTaskExtensionUri) return true;
  return false;
}

}  // namespace

OJ to_json(const MidTaskOutcome& o) {
  OJ out = OJ::object();
  // Each outcome writes only its own fields; `client_msg_id` follows for all of them, so the page
  // can match the answer to its message.
  switch (o.kind) {
    case MidTaskOutcome::Kind::accepted: {
      out["outcome"] = "accepted";
      out["new_task_id"] = o.new_task_id;
      out["state"] = o.state;
      out["text"] = o.text;
      OJ files = OJ::array();
      for (const auto& f : o.files) files.push_back(a2a::to_json(f));
      out["files"] = std::move(files);
      out["disposition"] = o.disposition ? a2a::to_json(*o.disposition) : OJ(nullptr);
      break;
    }
    case MidTaskOutcome::Kind::queued:
      out["outcome"] = "queued";
      out["reason"] = nullable(o.reason);
      break;
    case MidTaskOutcome::Kind::queued_timeout:
      out["outcome"] = "queued_timeout";
      break;
  }
  out["client_msg_id"] = o.client_msg_id;
  return out;
}

MidTaskOutcome mid_task_outcome(const MidTaskStreamResult& result,
                                const std::string& client_msg_id) {
  MidTaskOutcome o;
  o.client_msg_id = client_msg_id;
  const a2a::StreamOutcome& s = result.outcome;
  // Silence is tested first, because the state was preset to "working" and a stream without events
  // would otherwise count as accepted.
  if (result.no_event) {
    o.kind = MidTaskOutcome::Kind::queued_timeout;
    return o;
  }
  // Only a rejection that carries the decision "queue" means queued. A rejection with another
  // decision, or with none, falls through to accepted with state "rejected", so callers must look
  // at the state as well.
  if (s.state == "rejected" && s.disposition && s.disposition->decision == "queue") {
    o.kind = MidTaskOutcome::Kind::queued;
    o.reason = s.disposition->reason;
    return o;
  }
  o.kind = MidTaskOutcome::Kind::accepted;
  // Empty when the stream never named a task.
  o.new_task_id = s.task_id.value_or(std::string());
  o.state = s.state;
  o.text = s.text;
  o.files = s.files;
  o.disposition = s.disposition;
  return o;
}

core::Result<MidTaskStreamResult> send_mid_task_stream(
    const SendTarget& target, const MidTaskArgs& args, const a2a::StreamControl& control,
    std::chrono::milliseconds deadline, const a2a::Emit& forwarder,
    const std::shared_ptr<std::atomic<bool>>& responded) {
  std::map<std::string, core::json::Json> metadata;
  // A voice context that yields no bounded value is left out, and the message still goes.
  if (args.voice_context)
    if (auto voice = a2a::bounded_voice_context(*args.voice_context))
      metadata.emplace("voice_context", std::move(*voice));
  metadata.emplace("sent_during_task_id", args.active_task_id);
  metadata.emplace("client_msg_id", args.client_msg_id);
  const core::json::Json body = a2a::build_message_body("message/stream", args.text, {}, false,
                                                        target.context_id, metadata, std::nullopt);

  a2a::Connection via = QTRY(carrier(target, args));
  a2a::StreamResponse response = QTRY(a2a::stream_once(via, body, target.bearer));
  if (!response.success()) {
    // The error body may repeat the request, so the bearer is removed before the text is passed
    // on.
    std::string quoted = response.read_text();
    if (target.bearer) quoted = a2a::redact(std::move(quoted), *target.bearer);
    return core::Err("HTTP " + net::status_text(response.status()) + ": " + quoted);
  }

  MidTaskStreamResult result;
  // Starting values for a stream that ends before it reports a state or context of its own.
  result.outcome.state = "working";
  result.outcome.context_id = target.context_id;
  // The flag is cleared before the timer starts, so only events from this stream count as a
  // response.
  responded->store(false);
  // Counted from the 2xx: an agent that answers but never says a word has
  // queued the message without telling.
  runtime::TaskHandle timer = runtime::Runtime::global().after(
      deadline, [responded, token = control.token](const core::CancellationToken&) {
        // The timer limits the wait for the first event, not the length of the stream: with a
        // deadline of 10 s and an event after 3 s, it fires at 10 s and does nothing. It holds its
        // own references to the flag and token, so it does not depend on this call's locals.
        if (!responded->load()) token.cancel();
      });
  auto read = a2a::consume_sse(response.body(), result.outcome, control, forwarder);
  // Stopped before the read is checked, so a failed stream does not leave the timer pending
  // either.
  timer.abort();
  if (!read) return core::Err(read.error());
  // This looks at the flag and not at the timer, so a stream that closes without an event before
  // the deadline counts as silent too.
  result.no_event = !responded->load();
  return result;
}

core::Result<MidTaskOutcome> send_message_during_task(app_state::AppState& state,
                                                      const MidTaskArgs& args,
                                                      const EventSink& sink,
                                                      std::chrono::milliseconds deadline) {
  std::shared_ptr<app_state::AgentSession> session = QTRY(state.get(args.agent_id));

  std::optional<SendTarget> target;
  if (auto running = session->active_task())
    target = SendTarget{running->client, running->url, running->bearer, running->context_id};
  if (!target) {
    // Without a running turn both values are needed: the voice context marks the message as
    // spoken, and the context id says which conversation it joins.
    if (!args.voice_context || !args.context_id) return core::Err(std::string(kNoActiveTask));
    // A spoken message with no turn running still goes into its conversation.
    auto connection = session->connection.lock();
    // The lock ends with this block, which lets the try_lock below take the connection again and
    // read the card.
    std::optional<std::string> bearer = QTRY(connection->bearer());
    target = SendTarget{connection->http, connection->url, std::move(bearer), args.context_id};
  }

  // A running turn holds the lock; then the card is not read and the
  // message goes out regardless.
  if (auto connection = session->connection.try_lock())
    if (!advertises_mid_task((*connection)->card)) return core::Err(std::string(kNoExtension));

  // This stream has its own control, so cancelling it at the deadline does not cancel the running
  // turn.
  const a2a::StreamControl control;
  auto responded = std::make_shared<std::atomic<bool>>(false);
  const app_state::ActiveTask mine{target->client, target->url, target->bearer, target->context_id,
                                   control};
  // Captures this function's locals by reference, so it must not be kept or called after the
  // function returns.
  const a2a::Emit forwarder = [&](a2a::StreamEvent event) {
    // Set before anything else, so an event of any kind counts as the agent's response.
    responded->store(true);
    // `d` points into the event, so the disposition has to be examined before the event is moved
    // below.
    if (const auto* d = std::get_if<a2a::event::Disposition>(&event);
        d != nullptr && d->info.decision == "interrupt") {
      // The agent dropped its running task for this message: stop now acts
      // on this stream. The old turn's token is left alone.
      session->set_active_task(mine);
    }
    auto [task_id, msg] = a2a::stream_event_to_msg(std::move(event), control);
    // Events are labelled with the message's own id, which tells them apart from those of the turn
    // already running.
    sink(a2a::StreamEvt{args.agent_id, args.client_msg_id, std::move(task_id), std::move(msg)});
  };

  auto result = send_mid_task_stream(*target, args, control, deadline, forwarder, responded);
  // Done before the result is checked, so the failure path also clears the registration an
  // interrupt may have made.
  session->clear_active_task(mine);
  if (!result) return core::Err(std::move(result).error());
  return mid_task_outcome(*result, args.client_msg_id);
}

}  // namespace turns
