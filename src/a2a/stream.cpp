#include "a2a/stream.hpp"

#include <utility>

#include "a2a/sse_parser.hpp"

namespace a2a {

BodyChannel::BodyChannel() : s_(std::make_shared<State>()) {}

void BodyChannel::push(BodyItem item) const {
  {
    std::lock_guard lock(s_->m);
    if (s_->closed) return;
    s_->items.push_back(std::move(item));
  }
  s_->cv.notify_all();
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
  return item;
}

bool sleep_or_cancel(const core::CancellationToken& token, std::chrono::milliseconds delay) {
  return token.wait_for(delay);
}

core::Status consume_sse(const BodyChannel& body, StreamOutcome& outcome,
                         const StreamControl& control, const Emit& emit) {
  SseParser parser;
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
    for (const auto& event : parser.feed(chunk.bytes))
      if (auto s = handle_frame(event, outcome, emit); !s.ok()) return s;
    if (outcome.task_id) control.task_id->set_if_empty(*outcome.task_id);
    // The parser stops reading past its limits; the stream counts as dropped.
    if (parser.overflowed()) return core::Err("stream read: event stream line or event too long");
    if (is_terminal(outcome.state)) return {};
  }
}

}  // namespace a2a
