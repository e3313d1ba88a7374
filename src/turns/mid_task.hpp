#pragma once
// A message typed while the agent is still working on a streamed turn. It
// goes out as a message/stream of its own, marked with the running task's
// id, and the agent decides its fate (interrupt, queue or answer) in a
// disposition inside the new stream. The command follows that stream to its
// end, forwarding its events like any turn's, and says what became of the
// message. It never waits for the connection lock the running turn holds.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "a2a/frames.hpp"
#include "a2a/turn.hpp"
#include "app_state/app_state.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "turns/streaming_send.hpp"

namespace turns {

// Only agents whose card lists this extension take messages during a task.
inline constexpr std::string_view kMidTaskExtensionUri =
    "https://fleet.corvane.ai/extensions/mid-task-disposition/v1";

// How long after the agent's 2xx answer the first event may take before the
// message counts as queued without word.
inline constexpr std::chrono::milliseconds kAckDeadline{20'000};

inline constexpr std::string_view kNoActiveTask =
    "no active task on this agent; use send_message_stream";
inline constexpr std::string_view kNoExtension =
    "agent does not advertise mid-task disposition extension; hold locally and send when current "
    "task ends";

// What a send needs to reach the agent without the connection lock.
struct SendTarget {
  std::shared_ptr<const net::HttpClient> client;
  std::string url;
  std::optional<std::string> bearer;
  std::optional<std::string> context_id;
};

struct MidTaskArgs {
  std::string agent_id;
  std::string text;
  std::string active_task_id;
  std::string client_msg_id;
  std::optional<core::json::Json> voice_context;
  std::optional<std::string> context_id;  // used only when no task is running
  std::optional<std::string> device_id;
  std::optional<std::string> locale;
};

struct MidTaskStreamResult {
  a2a::StreamOutcome outcome;
  bool no_event = true;  // nothing at all was forwarded
};

struct MidTaskOutcome {
  enum class Kind { accepted, queued, queued_timeout };
  Kind kind = Kind::accepted;
  std::string client_msg_id;
  // accepted
  std::string new_task_id;
  std::string state;
  std::string text;
  std::vector<a2a::FileLink> files;
  std::optional<a2a::DispositionInfo> disposition;
  // queued
  std::optional<std::string> reason;
};

// "outcome" first, then the kind's keys in the page's order.
core::json::OrderedJson to_json(const MidTaskOutcome& outcome);

// The rows, tried from the top: nothing forwarded → queued_timeout; state
// "rejected" with decision "queue" → queued; anything else → accepted.
MidTaskOutcome mid_task_outcome(const MidTaskStreamResult& result,
                                const std::string& client_msg_id);

// Posts the message and reads its stream to its end, a terminal state, a
// rejected frame or the token. `responded` is cleared at the 2xx and set by
// the forwarder; when it is still clear `deadline` after the 2xx, the token
// is cancelled. Fails with "POST <url>: …", "HTTP <status>: <body>",
// "stream read: …" or the frame handler's text.
core::Result<MidTaskStreamResult> send_mid_task_stream(
    const SendTarget& target, const MidTaskArgs& args, const a2a::StreamControl& control,
    std::chrono::milliseconds deadline, const a2a::Emit& forwarder,
    const std::shared_ptr<std::atomic<bool>>& responded);

core::Result<MidTaskOutcome> send_message_during_task(
    app_state::AppState& state, const MidTaskArgs& args, const EventSink& sink,
    std::chrono::milliseconds deadline = kAckDeadline);

}  // namespace turns
