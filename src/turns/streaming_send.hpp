#pragma once
// The user's turn: one message to a connected agent whose reply streams back
// to the page as "a2a://stream" events while the agent produces it. The send
// holds the session's connection for the whole turn and leaves an
// ActiveTask in the session meanwhile, so that a stop or a message sent
// during the task can reach the agent without that lock.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "a2a/send_stream.hpp"
#include "a2a/stream_msg.hpp"
#include "app_state/app_state.hpp"
#include "attachments/attachment_grants.hpp"
#include "attachments/read_attachments.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace turns {

inline constexpr std::string_view kStreamEvent = "a2a://stream";

// What both sends take from the page.
struct SendArgs {
  std::string agent_id;
  std::string text;  // sent as given, not trimmed
  std::vector<std::string> attachments;
  std::optional<std::string> context_id;
  std::optional<std::string> task_id;  // the task this message answers
  std::optional<std::string> device_id;
  std::optional<std::string> locale;
  std::optional<std::string> origin_message_id;
  std::optional<core::json::Json> voice_context;
};

// The result of both sends, as the page reads it.
struct SendResult {
  std::optional<std::string> recovery_context_id;
  std::string task_id;  // empty when the agent never named a task
  std::optional<std::string> context_id;
  std::string state;
  std::string text;
  std::vector<a2a::FileLink> files;
  std::optional<std::string> error;
  bool delivery_interrupted = false;
  bool agent_unreachable = false;  // interrupted, and the agent answered no recovery
  std::optional<core::json::Json> provider_error;
  std::optional<core::json::Json> receipt;
};

SendResult send_result_from(const a2a::StreamOutcome& outcome);
// Keys in the page's fixed order: recovery_context_id, task_id, context_id,
// state, text, files, error, delivery_interrupted, provider_error, receipt,
// and agent_unreachable only when true (last, so that every other record
// stays as its readers know it).
core::json::OrderedJson to_json(const SendResult& result);

// Hands one event to every window; a failed delivery is the sink's business.
using EventSink = std::function<void(const a2a::StreamEvt&)>;

// Where a send finds what lies outside the session: the grants its
// attachments must hold, and the configuration directory through which a
// workspace agent's context is prepared (none: as when signed out).
struct SendEnv {
  const attachments::AttachmentGrants* grants = nullptr;  // null: no file is granted
  std::optional<std::filesystem::path> config_dir;
  a2a::SendStreamOptions stream;  // the reconnect waits (tests shorten them)
};

// Writes the page's per-message values onto the connection: the context, the
// waiting task the message answers, the device id (blank counts as none,
// otherwise kept untrimmed), the locale (cleared when not a valid tag) and
// the voice context (only a conversation).
void apply_message_settings(a2a::Connection& connection, const SendArgs& args,
                            std::optional<std::string> context);

// The whole streamed turn. Errors are the plain texts the page shows; a
// stopped, failed or interrupted turn is a result, not an error.
core::Result<SendResult> streaming_send(app_state::AppState& state, const SendEnv& env,
                                        const SendArgs& args, const EventSink& sink);

// Reads the attachments, finds the session and prepares the context: the
// steps both sends take before they queue for the connection.
struct PreparedSend {
  std::vector<a2a::Attachment> attachments;
  std::shared_ptr<app_state::AgentSession> session;
  std::optional<std::string> context;
};
core::Result<PreparedSend> prepare_send(app_state::AppState& state, const SendEnv& env,
                                        const SendArgs& args);

}  // namespace turns
