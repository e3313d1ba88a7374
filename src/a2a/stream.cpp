#include "a2a/stream.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "a2a/members.hpp"
#include "a2a/sse_parser.hpp"
#include "a2a/types.hpp"

namespace a2a {
namespace {

constexpr std::int64_t kTaskNotFound = -32001;
constexpr std::int64_t kUnsupportedOperation = -32004;

// The errors by which A2A refuses tasks/resubscribe itself: the task is not
// known, or it cannot be followed (it has finished). Any other error frame is
// the agent's verdict on the turn.
bool refuses_resubscription(std::string_view data) {
  std::optional<Json> frame = parse_frame(data);
  const Json* error = frame ? members::find(*frame, "error") : nullptr;
  const Json* code = error ? members::find(*error, "code") : nullptr;
  if (code == nullptr || !code->is_number_integer()) return false;
  const auto value = code->get<std::int64_t>();
  return value == kTaskNotFound || value == kUnsupportedOperation;
}

// The agent stores every chunk it publishes, also while no stream is open,
// and the snapshot that opens a resubscribed stream holds them all. When the
// reply text so far is the start of the snapshot's artifact text, the rest
// was published in the gap and is appended; anything else (text from message
// frames, an artifact replaced meanwhile) is left as the frames made it.
void fill_gap_from_snapshot(std::string_view data, StreamOutcome& outcome, const Emit& emit) {
  std::optional<Json> frame = parse_frame(data);
  if (!frame) return;
  const Json* result = members::find(*frame, "result");
  if (result == nullptr || members::text(*result, "kind") != "task") return;
  const Json* artifacts = members::find(*result, "artifacts");
  if (artifacts == nullptr || !artifacts->is_array()) return;

  std::string text;
  std::string last_key;
  std::size_t last_start = 0;
  std::vector<ArtifactSpan> spans;
  for (const Json& value : *artifacts) {
    auto artifact = artifact_from_value(value);
    // The reserved artifacts never add to the reply text.
    if (!artifact.ok() || artifact->name == "recall" || artifact->name == "peer-consult" ||
        artifact->name == "files")
      continue;
    last_key = artifact->artifact_id ? *artifact->artifact_id : artifact->name.value_or("");
    last_start = text.size();
    text += artifact->text();
    spans.push_back({last_key, last_start, text.size() - last_start});
  }
  if (text.size() <= outcome.text.size() || !text.starts_with(outcome.text)) return;
  std::string rest = text.substr(outcome.text.size());
  outcome.text = std::move(text);
  // Later updates of the last artifact continue (or replace) it where it began.
  outcome.artifact_id = std::move(last_key);
  outcome.artifact_start = last_start;
  outcome.artifact_spans = std::move(spans);
  emit(event::Chunk{std::move(rest)});
}

std::size_t chunk_bytes(const BodyItem& item) {
  const auto* chunk = std::get_if<body::Chunk>(&item);
  return chunk ? chunk->bytes.size() : 0;
}

}  // namespace

BodyChannel::BodyChannel(std::size_t max_bytes) : s_(std::make_shared<State>()) {
  s_->max_bytes = max_bytes;
}

void BodyChannel::push(BodyItem item) const {
  const std::size_t bytes = chunk_bytes(item);
  {
    std::unique_lock lock(s_->m);
    s_->cv.wait(lock,
                [&] { return s_->closed || s_->bytes == 0 || s_->bytes + bytes <= s_->max_bytes; });
    if (s_->closed) return;
    s_->items.push_back(std::move(item));
    s_->bytes += bytes;
    s_->peak = std::max(s_->peak, s_->bytes);
  }
  s_->cv.notify_all();
}

std::size_t BodyChannel::peak_bytes() const {
  std::lock_guard lock(s_->m);
  return s_->peak;
}

bool BodyChannel::closed() const {
  std::lock_guard lock(s_->m);
  return s_->closed;
}

void BodyChannel::close() const {
  {
    std::lock_guard lock(s_->m);
    s_->closed = true;
    s_->items.clear();
    s_->bytes = 0;
  }
  s_->cv.notify_all();
}

std::optional<BodyItem> select_frame_or_cancel(const core::CancellationToken& token,
                                               const BodyChannel& body) {
  const auto& s = body.s_;
  bool watch = false;
  {
    std::lock_guard lock(s->m);
    if (!s->watched || !s->watched->same_as(token)) {
      s->watched = token;
      s->cancel_seen = false;
      watch = true;
    }
  }
  if (watch) {
    // Registered outside our lock: an already cancelled token runs it at once.
    std::weak_ptr<BodyChannel::State> weak = s;
    token.on_cancel([weak] {
      if (auto state = weak.lock()) {
        {
          std::lock_guard lock(state->m);
          state->cancel_seen = true;
        }
        state->cv.notify_all();
      }
    });
  }
  std::unique_lock lock(s->m);
  s->cv.wait(lock, [&] { return s->cancel_seen || token.is_cancelled() || !s->items.empty(); });
  if (s->cancel_seen || token.is_cancelled()) return std::nullopt;
  BodyItem item = std::move(s->items.front());
  s->items.pop_front();
  s->bytes -= chunk_bytes(item);
  lock.unlock();
  s->cv.notify_all();  // a producer may wait for room
  return item;
}

bool sleep_or_cancel(const core::CancellationToken& token, std::chrono::milliseconds delay) {
  return token.wait_for(delay);
}

core::Status consume_sse(const BodyChannel& body, StreamOutcome& outcome,
                         const StreamControl& control, const Emit& emit, StreamStart start) {
  SseParser parser;
  bool opening = start == StreamStart::resumed;
  for (;;) {
    auto item = select_frame_or_cancel(control.token, body);
    if (!item) {
      outcome.state = "canceled";
      return {};
    }
    if (std::holds_alternative<body::End>(*item)) return {};
    if (auto* error = std::get_if<body::ReadError>(&*item))
      return core::Err("stream read: " + error->text);

    const auto& chunk = std::get<body::Chunk>(*item);
    for (const auto& event : parser.feed(chunk.bytes)) {
      if (auto s = handle_frame(event, outcome, emit); !s.ok())
        return opening && refuses_resubscription(event)
                   ? core::Err(std::string(kResubscribeRefused) + s.error())
                   : s;
      if (opening) fill_gap_from_snapshot(event, outcome, emit);
      opening = false;
    }
    if (outcome.task_id) control.task_id->set_if_empty(*outcome.task_id);
    // A Message in place of a task is the whole reply: the turn is done.
    if (outcome.message_reply) {
      outcome.state = "completed";
      return {};
    }
    // The parser stops reading past its limits; the stream counts as dropped.
    if (parser.overflowed()) return core::Err("stream read: event stream line or event too long");
    if (is_terminal(outcome.state)) return {};
  }
}

}  // namespace a2a
