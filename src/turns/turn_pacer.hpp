#pragma once
// The events of one turn on their way to the page, paced: at most one
// hand-over per frame interval, with the text chunks that wait for it joined
// into one (same agent, message and task label, nothing else between them),
// every other event kept as it came, and the queue bounded so that an agent
// flooding the stream is read no faster than the page takes its events.
#include <chrono>
#include <functional>

#include "a2a/stream_msg.hpp"
#include "runtime/paced_queue.hpp"
#include "turns/streaming_send.hpp"

namespace turns {

class TurnPacer {
 public:
  using Schedule = runtime::PacedQueue<a2a::StreamEvt>::Schedule;

  // `page` receives the events, on the thread `schedule` runs hand-overs on
  // (and on the sender's thread for `finish`).
  TurnPacer(EventSink page, Schedule schedule, runtime::PaceBounds bounds = {});

  // The sink the send hands its events to; it waits while the queue is full,
  // so it must not be called on the thread hand-overs run on.
  EventSink sink() const;
  // The turn is over: what still waits goes to the page now.
  void finish() const;

  const runtime::PacedQueue<a2a::StreamEvt>& queue() const { return queue_; }

 private:
  runtime::PacedQueue<a2a::StreamEvt> queue_;
};

}  // namespace turns
