#pragma once
// Reading one event-stream response body of an agent turn: the body arrives
// as chunks handed across from the thread that runs the transfer, and the
// reader waits for the next chunk or the cancellation token, whichever comes
// first (the token wins when both are ready).
#include <chrono>
#include <condition_variable>
#include <cstddef>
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

// The most body bytes that wait for the reader: the transfer then waits in
// turn, so an agent sending faster than its turn is read (and paced to the
// page) is held back by the connection rather than by memory.
inline constexpr std::size_t kMaxQueuedBodyBytes = std::size_t{256} << 10;  // 256 KiB

// A response body on its way from a producer (the transfer) to one reader.
// Copies share one queue. Once the reader closes it, the producer should stop.
class BodyChannel {
 public:
  explicit BodyChannel(std::size_t max_bytes = kMaxQueuedBodyBytes);

  // Producer side. Items pushed after `close` are dropped. A chunk that
  // would take the queue past its bound waits until the reader has taken
  // enough or closed the channel (one chunk is always let into an empty
  // queue).
  void push(BodyItem item) const;
  bool closed() const;
  // Reader side: no more items are wanted.
  void close() const;
  // The most chunk bytes that ever waited at once.
  std::size_t peak_bytes() const;

 private:
  friend std::optional<BodyItem> select_frame_or_cancel(const core::CancellationToken&,
                                                        const BodyChannel&);
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::deque<BodyItem> items;
    std::size_t bytes = 0;  // of the chunks in `items`
    std::size_t peak = 0;
    std::size_t max_bytes = kMaxQueuedBodyBytes;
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
