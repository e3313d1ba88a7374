/*
 * Gives a paced queue its two rules for turn events: when a waiting event may absorb the next, and
 * how much each weighs. Events enter through the function from sink(), and the queue passes them
 * to the page callback. finish() flushes what still waits.
 */
#include "turns/turn_pacer.hpp"

#include <utility>
#include <variant>

namespace turns {
namespace {

// A rough weight for events other than text, so that many of them count
// against the byte bound too.
constexpr std::size_t kEventWeight = 256;

bool same_turn(const a2a::StreamEvt& a, const a2a::StreamEvt& b) {
  return a.agent_id == b.agent_id && a.origin_message_id == b.origin_message_id &&
         a.task_id == b.task_id;
}

runtime::PacedQueue<a2a::StreamEvt>::Rules rules() {
  runtime::PacedQueue<a2a::StreamEvt>::Rules r;
  // False keeps the events separate; on true only the text of next is carried over, so chunks
  // "Hel" and "lo" become "Hello" in last.
  r.fold = [](a2a::StreamEvt& last, a2a::StreamEvt& next) {
    auto* into = std::get_if<a2a::event::Chunk>(&last.msg.content);
    auto* more = std::get_if<a2a::event::Chunk>(&next.msg.content);
    if (!into || !more || !same_turn(last, next)) return false;
    into->text += more->text;
    return true;
  };
  r.size = [](const a2a::StreamEvt& e) {
    if (auto* c = std::get_if<a2a::event::Chunk>(&e.msg.content)) return c->text.size();
    if (auto* t = std::get_if<a2a::event::ReplaceText>(&e.msg.content))
      return t->text.size() + kEventWeight;
    return kEventWeight;
  };
  return r;
}

}  // namespace

TurnPacer::TurnPacer(EventSink page, Schedule schedule, runtime::PaceBounds bounds)
    : queue_(
          rules(), [page = std::move(page)](a2a::StreamEvt e) { page(e); }, std::move(schedule),
          bounds) {}

EventSink TurnPacer::sink() const {
  // Captures a copy of queue_, not this.
  return [queue = queue_](const a2a::StreamEvt& e) { queue.push(e); };
}

void TurnPacer::finish() const {
  queue_.flush();
}

}  // namespace turns
