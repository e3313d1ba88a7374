#pragma once
// Reading one event-stream response body of an agent turn: the body arrives
// as chunks handed across from the thread that runs the transfer, and the
// reader waits for the next chunk or the cancellation token, whichever comes
// first (the token wins when both are ready).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "a2a/frames.hpp"
#include "a2a/turn.hpp"
#include "core/cancel.hpp"
#include "core/result.hpp"

namespace a2a {

namespace body {
struct Chunk {
  std::string bytes;
};
struct ReadError {
  std::string text;  // the HTTP client's description
};
struct End {};
}  // namespace body

using BodyItem = std::variant<body::Chunk, body::ReadError, body::End>;

// A response body on its way from a producer (the transfer) to one reader.
// Copies share one queue. Once the reader closes it, the producer should stop.
class BodyChannel {
 public:
  BodyChannel();

  // Producer side. Items pushed after `close` are dropped.
  void push(BodyItem item) const;
  bool closed() const;
  // Reader side: no more items are wanted.
  void close() const;

 private:
  friend std::optional<BodyItem> select_frame_or_cancel(const core::CancellationToken&,
                                                        const BodyChannel&);
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::deque<BodyItem> items;
    bool closed = false;
    bool cancel_seen = false;
    std::optional<core::CancellationToken> watched;  // the token whose cancel wakes us
  };
  std::shared_ptr<State> s_;
};

// The next item of the body, or none when the token is cancelled first. The
// token is looked at before the queue, so it wins when both are ready.
std::optional<BodyItem> select_frame_or_cancel(const core::CancellationToken& token,
                                               const BodyChannel& body);

// Waits for `delay` unless the token is cancelled first; true when cancelled.
bool sleep_or_cancel(const core::CancellationToken& token, std::chrono::milliseconds delay);

// Whether a body starts the turn or picks it up again after a dropped
// stream. A resubscribed stream opens with the task as the agent stored it,
// whose artifacts also hold text published while no stream was open.
enum class StreamStart { fresh, resumed };

// Prefix of the failure of a resumed stream whose opening frame is an error:
// the agent refused the resubscription in band (for example because the task
// finished meanwhile), which is no fault of the turn.
inline constexpr std::string_view kResubscribeRefused = "resubscribe refused: ";

// Reads the body to its end, to a terminal state, to a rejected frame or to
// cancellation (state "canceled", success). A read error, or a line or event
// too long for the parser, fails with "stream read: …"; a frame that
// handle_frame rejects fails with its text unchanged. Publishes the first
// task id of the send in the control's cell. A Message outside any task ends
// the read with state "completed". On a resumed stream, reply text
// that only the opening task snapshot holds is appended as one chunk; text
// already received is not sent again. An opening error frame there fails
// with kResubscribeRefused and the frame's text.
core::Status consume_sse(const BodyChannel& body, StreamOutcome& outcome,
                         const StreamControl& control, const Emit& emit,
                         StreamStart start = StreamStart::fresh);

}  // namespace a2a
