#include "a2a/send_stream.hpp"

#include <future>
#include <utility>

#include "a2a/members.hpp"
#include "net/status_text.hpp"

namespace a2a {
namespace {

bool is_read_failure(const std::string& text) {
  return text.starts_with("stream read:");
}

// stream_once with the single retry after 401 on a client-credentials
// connection. The outer failure is the bearer's; the inner one the request's.
core::Result<core::Result<StreamResponse>> open_stream(Connection& c, const Json& body,
                                                       std::optional<std::string>* sent = nullptr) {
  auto bearer = QTRY(c.bearer());
  auto response = stream_once(c, body, bearer);
  if (response.ok() && response->status() == 401 && c.auth.uses_client_credentials()) {
    response = core::Err("superseded");  // stops the first transfer before the second starts
    c.token.clear();
    bearer = QTRY(c.bearer());
    response = stream_once(c, body, bearer);
  }
  if (sent) *sent = bearer;
  return response;
}

struct Head {
  long status = 0;
  std::string media_type;
};

std::string media_type_of(std::optional<std::string_view> content_type) {
  if (!content_type) return {};
  std::string_view media = content_type->substr(0, content_type->find(';'));
  while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.remove_prefix(1);
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  std::string out(media);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A plain JSON answer to the stream request, read as the one JSON-RPC reply
// it is: its error ends the send, a Message ends the turn, a Task is merged
// as a snapshot. The body is bounded and the read gives way to Stop; a body
// that is too long or no JSON leaves the turn as a dropped stream leaves it.
core::Status read_json_reply(StreamResponse& response, StreamOutcome& outcome,
                             const StreamControl& control, const Emit& emit) {
  std::string body;
  for (;;) {
    auto item = select_frame_or_cancel(control.token, response.body());
    if (!item) {
      outcome.state = "canceled";
      return {};
    }
    if (std::holds_alternative<body::End>(*item)) break;
    if (std::holds_alternative<body::ReadError>(*item)) return {};
    body += std::get<body::Chunk>(*item).bytes;
    if (body.size() > kJsonReplyLimit) return {};
  }
  std::optional<Json> reply = parse_frame(body);
  if (!reply) return {};
  const Json* result = members::find(*reply, "result");
  if (members::find(*reply, "error") == nullptr && result != nullptr &&
      members::text(*result, "kind") == "task") {
    auto read = json_rpc_response_from_value(*reply);
    if (!read.ok() || !read->result) return {};
    apply_task_snapshot(*read->result, outcome, emit);
    if (auto recovery = recovery_context(*result))
      outcome.recovery_context_id = std::move(recovery);
  } else {
    QTRY_VOID(handle_frame(body, outcome, emit));
    if (outcome.message_reply) outcome.state = "completed";
  }
  if (outcome.task_id) control.task_id->set_if_empty(*outcome.task_id);
  return {};
}

// An agent that refuses the protocol version of the request is told apart
// from other refusals, in words that name it.
std::string in_words(const Connection& connection, std::string failure) {
  constexpr std::string_view kAgentError = "agent error: ";
  if (!failure.starts_with(kAgentError)) return failure;
  std::optional<Json> error = parse_frame(std::string_view(failure).substr(kAgentError.size()));
  if (!error) return failure;
  if (auto words = version_refusal(*error, connection.card.name)) return std::move(*words);
  return failure;
}

}  // namespace

bool StreamResponse::json_body() const {
  return media_type_ == "application/json" || media_type_.ends_with("+json");
}

StreamResponse::Transfer::~Transfer() {
  channel.close();
  abort.cancel();
  if (thread.joinable()) thread.join();
}

StreamResponse::~StreamResponse() = default;

std::string StreamResponse::read_text(std::size_t limit) {
  std::string text;
  const core::CancellationToken never;
  while (text.size() < limit) {
    auto item = select_frame_or_cancel(never, body());
    auto* chunk = item ? std::get_if<body::Chunk>(&*item) : nullptr;
    if (!chunk) break;
    text.append(chunk->bytes, 0, limit - text.size());
  }
  return text;
}

core::Result<StreamResponse> stream_once(const Connection& connection, const Json& body,
                                         const std::optional<std::string>& bearer) {
  const std::string& url = connection.url;
  net::Request request = net::Request::post(url);
  request.follow_redirects = true;  // bearer kept only within the first origin
  request.header("Accept", "text/event-stream");
  request.json(body.dump());
  if (auto s = connection.add_request_headers(request, bearer); !s.ok())
    return core::Err("POST " + url + ": " + s.error());

  StreamResponse response;
  response.transfer_ = std::make_unique<StreamResponse::Transfer>();
  StreamResponse::Transfer* transfer = response.transfer_.get();
  request.cancel = transfer->abort;
  // A reply stream may be quiet while the agent works, but not for ever: one
  // silent this long counts as dropped, and the send resubscribes. The
  // connection's whole-request bound still holds.
  request.stream(std::chrono::minutes(5));
  request.timeout = connection.http->options().timeout;

  auto head = std::make_shared<std::promise<core::Result<Head>>>();
  auto status = head->get_future();
  // The client blocks its thread for the whole transfer, so it runs on its
  // own; the reader takes the chunks from the channel and may stop at any time.
  transfer->thread = std::thread(
      [transfer, head, url, http = connection.http, request = std::move(request)]() mutable {
        bool head_sent = false;
        request.on_head = [&](long code, const net::ResponseHeaders& headers) {
          if (!head_sent) head->set_value(Head{code, media_type_of(headers.get("Content-Type"))});
          head_sent = true;
          return true;
        };
        request.on_chunk = [&](std::string_view chunk) {
          if (transfer->channel.closed()) return false;
          transfer->channel.push(body::Chunk{std::string(chunk)});
          return true;
        };
        auto result = http->send(request);
        if (!head_sent) {
          if (!result.ok()) {
            head->set_value(core::Err("POST " + url + ": " + result.error()));
            return;
          }
          head->set_value(Head{result->status, {}});
        }
        if (result.ok())
          transfer->channel.push(body::End{});
        else
          transfer->channel.push(body::ReadError{result.error()});
      });

  Head got = QTRY(status.get());
  response.status_ = got.status;
  response.media_type_ = std::move(got.media_type);
  return response;
}

std::optional<Task> get_task_snapshot(Connection& connection, std::string_view task_id,
                                      bool* answered) {
  const Json body = build_task_body("tasks/get", task_id);
  auto bearer = connection.bearer();
  if (!bearer.ok()) return std::nullopt;
  auto response = connection.post_json_once(connection.url, body, *bearer);
  if (response.ok() && response->status == 401 && connection.auth.uses_client_credentials()) {
    connection.token.clear();
    bearer = connection.bearer();
    if (!bearer.ok()) return std::nullopt;
    response = connection.post_json_once(connection.url, body, *bearer);
  }
  if (answered != nullptr) *answered = response.ok();
  if (!response.ok() || !response->success()) return std::nullopt;
  auto reply = read_json_rpc_response(response->body);
  if (!reply.ok() || reply->error) return std::nullopt;
  return std::move(reply->result);
}

void apply_task_snapshot(const Task& task, StreamOutcome& outcome, const Emit& emit) {
  if (!outcome.task_id) outcome.task_id = task.id;
  if (!outcome.context_id) outcome.context_id = task.context_id;
  outcome.state = task.status.state;
  // The task as a whole now speaks for the reply, the words of the status
  // that ended it included.
  outcome.final_status_text.reset();
  if (task.status.message && is_terminal(task.status.state))
    if (std::string words = task.status.message->text(); !words.empty())
      outcome.final_status_text = std::move(words);
  if (std::string text = task.reply_text(); !text.empty()) {
    outcome.text = std::move(text);
    outcome.artifact_spans.clear();
  }
  if (auto links = task.file_links(); !links.empty()) {
    outcome.files = links;
    emit(event::Files{std::move(links)});
  }
  if (outcome.state == "failed" || outcome.state == "rejected") {
    std::string failure = task.status.message ? task.status.message->text() : std::string();
    if (failure.empty()) failure = "Task " + outcome.state + ".";
    outcome.error = failure;
    emit(event::Error{std::move(failure)});
  }
}

core::Result<StreamOutcome> send_message_stream(Connection& connection, std::string_view text,
                                                const std::vector<Attachment>& attachments,
                                                const std::optional<std::string>& message_id,
                                                const StreamControl& control, const Emit& emit,
                                                const SendStreamOptions& options) {
  const std::vector<Json> parts = QTRY(connection.build_file_parts(attachments));
  const Json body = connection.build_request("message/stream", text, parts, false, message_id);

  StreamOutcome outcome;
  {
    std::optional<std::string> sent;
    StreamResponse response = QTRY(QTRY(open_stream(connection, body, &sent)));
    if (!response.success()) {
      // An agent that echoes the request must not carry our token into the text.
      std::string quoted = response.read_text(kQuotedBodyLimit + (sent ? sent->size() : 0));
      if (sent) quoted = redact(std::move(quoted), *sent);
      if (quoted.size() > kQuotedBodyLimit) quoted.resize(kQuotedBodyLimit);
      return core::Err("HTTP " + net::status_text(response.status()) + ": " + quoted);
    }
    outcome.state = "working";
    outcome.context_id = connection.context_id;
    outcome.plain_agent = !connection.workspace_agent;
    if (response.json_body()) {
      if (auto s = read_json_reply(response, outcome, control, emit); !s.ok())
        return core::Err(in_words(connection, s.error()));
    } else if (auto s = consume_sse(response.body(), outcome, control, emit);
               !s.ok() && !is_read_failure(s.error())) {
      return core::Err(in_words(connection, s.error()));
    }
  }

  // Whether any attempt to follow the task again reached the agent.
  bool recovery_tried = false;
  bool agent_answered = false;
  for (const auto delay : kReconnectDelays) {
    if (is_terminal(outcome.state) || control.token.is_cancelled() || !outcome.task_id) break;
    if (delay.count() != 0 && options.sleep(control.token, delay)) {
      outcome.state = "canceled";
      break;
    }
    auto response =
        QTRY(open_stream(connection, build_task_body("tasks/resubscribe", *outcome.task_id)));
    recovery_tried = true;
    if (response.ok()) agent_answered = true;
    if (!response.ok() || !response->success()) continue;
    // A refusal in band is handled like a refusal by status: on to the next attempt.
    if (auto s = consume_sse(response->body(), outcome, control, emit, StreamStart::resumed);
        !s.ok() && !is_read_failure(s.error()) && !s.error().starts_with(kResubscribeRefused))
      return core::Err(s.error());
  }

  if (!is_terminal(outcome.state) && !control.token.is_cancelled() && outcome.task_id) {
    bool answered = false;
    recovery_tried = true;
    if (auto task = get_task_snapshot(connection, *outcome.task_id, &answered))
      apply_task_snapshot(*task, outcome, emit);
    agent_answered = agent_answered || answered;
  }

  if (!is_terminal(outcome.state) && !control.token.is_cancelled()) {
    outcome.state = "failed";
    outcome.error = kInterruptedText;
    outcome.delivery_interrupted = true;
    outcome.agent_unreachable = recovery_tried && !agent_answered;
    emit(event::Error{kInterruptedText});
  } else if (outcome.final_status_text) {
    // The words of the status that ended the turn are part of its answer.
    outcome.text = joined_reply(std::move(outcome.text), *outcome.final_status_text);
  }

  if (outcome.recovery_context_id)
    connection.context_id = outcome.recovery_context_id;
  else if (outcome.context_id)
    connection.context_id = outcome.context_id;
  return outcome;
}

}  // namespace a2a
