#pragma once
// One user turn sent as a streamed message and followed to its end: the
// event stream of message/stream, up to four tasks/resubscribe streams after
// short delays when it drops early, one tasks/get snapshot, and otherwise
// the turn is declared interrupted.
//
// Every call blocks its thread (run them on a worker); the caller holds the
// connection exclusively for the whole send.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "a2a/client.hpp"
#include "a2a/frames.hpp"
#include "a2a/stream.hpp"
#include "a2a/turn.hpp"
#include "a2a/types.hpp"
#include "core/cancel.hpp"
#include "core/result.hpp"

namespace a2a {

inline constexpr const char* kInterruptedText =
    "Connection interrupted before the agent reported a final result.";

// Delays before each resubscribe attempt, in order.
inline constexpr std::array<std::chrono::milliseconds, 4> kReconnectDelays{
    std::chrono::milliseconds{0}, std::chrono::milliseconds{250}, std::chrono::milliseconds{750},
    std::chrono::milliseconds{1500}};

// Bytes of an error response body quoted in an error text.
inline constexpr std::size_t kQuotedBodyLimit = 64 * 1024;

// An open streamed response: the status has arrived, the body comes through
// `body()` from the transfer's own thread. Dropping it stops the transfer.
class StreamResponse {
 public:
  StreamResponse(const StreamResponse&) = delete;
  StreamResponse& operator=(const StreamResponse&) = delete;
  StreamResponse(StreamResponse&&) = default;
  StreamResponse& operator=(StreamResponse&&) = default;
  ~StreamResponse();

  long status() const { return status_; }
  bool success() const { return status_ >= 200 && status_ <= 299; }
  // Whether the body is plain JSON (application/json or a +json type)
  // rather than an event stream: one JSON-RPC reply in place of a stream.
  bool json_body() const;
  const BodyChannel& body() const { return transfer_->channel; }
  // The body as text, cut after `limit` bytes; what arrived before a read error.
  std::string read_text(std::size_t limit = kQuotedBodyLimit);

 private:
  friend core::Result<StreamResponse> stream_once(const Connection&, const Json&,
                                                  const std::optional<std::string>&);
  struct Transfer {
    BodyChannel channel;
    core::CancellationToken abort;
    std::thread thread;
    ~Transfer();
  };
  StreamResponse() = default;
  long status_ = 0;
  std::string media_type_;  // of Content-Type, lower case, without parameters
  std::unique_ptr<Transfer> transfer_;
};

// One POST of `body` to the connection's url asking for an event stream; any
// status is a response. Fails with "POST <url>: …" before a status arrived.
core::Result<StreamResponse> stream_once(const Connection& connection, const Json& body,
                                         const std::optional<std::string>& bearer);

// Bytes of a plain JSON reply read in place of a stream; a longer one is no reply.
inline constexpr std::size_t kJsonReplyLimit = net::kMaxJsonBody;

// One tasks/get call; none on any failure or an error reply. `answered`,
// when given, tells whether the agent answered at all.
std::optional<Task> get_task_snapshot(Connection& connection, std::string_view task_id,
                                      bool* answered = nullptr);

// Merges a whole task into the turn record; emits its files and its failure.
// The text of a status seen before no longer stands in for the reply.
void apply_task_snapshot(const Task& task, StreamOutcome& outcome, const Emit& emit);

struct SendStreamOptions {
  // The wait before a reconnect attempt; true when the token won.
  std::function<bool(const core::CancellationToken&, std::chrono::milliseconds)> sleep =
      sleep_or_cancel;
};

core::Result<StreamOutcome> send_message_stream(Connection& connection, std::string_view text,
                                                const std::vector<Attachment>& attachments,
                                                const std::optional<std::string>& message_id,
                                                const StreamControl& control, const Emit& emit,
                                                const SendStreamOptions& options = {});

}  // namespace a2a
