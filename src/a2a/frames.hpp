#pragma once
// Interpretation of one JSON-RPC frame of a streamed agent turn: it updates
// the turn record and hands typed events to an emitter, in a fixed order.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "a2a/cards.hpp"
#include "a2a/types.hpp"
#include "core/result.hpp"

namespace a2a {

// Where one artifact's text stands in the reply text.
struct ArtifactSpan {
  std::string key;
  std::size_t start = 0;
  std::size_t size = 0;
};

// The record of one send, owned by the sender.
struct StreamOutcome {
  std::string state;
  std::string text;
  std::vector<FileLink> files;
  std::optional<std::string> recovery_context_id;
  std::optional<std::string> task_id;     // first wins
  std::optional<std::string> context_id;  // first wins
  std::optional<std::string> error;
  std::optional<DispositionInfo> disposition;  // first wins
  std::optional<std::string> artifact_id;      // artifact whose text was appended last
  std::size_t artifact_start = 0;              // length of `text` when it began
  std::optional<Json> provider_error;
  std::optional<Json> receipt;
  bool delivery_interrupted = false;
  // Interrupted, and no attempt to follow the task again was answered at
  // all: the agent itself stopped responding, not just one stream.
  bool agent_unreachable = false;
  // The text of the status that ended the turn; the reply when the turn has
  // no text of its own.
  std::optional<std::string> final_status_text;
  // The agent answered with one Message outside any task: the turn is over.
  bool message_reply = false;
  // The agent is not a workspace agent, so its frames are read by the
  // protocol alone. Workspace agents stream one artifact at a time and mark
  // only a replacement (append false); for every other agent a chunk
  // without `append: true` replaces the artifact of its id, each artifact
  // keeps its own place in the reply, and an update that names no `kind`
  // is read by its shape.
  bool plain_agent = false;
  std::vector<ArtifactSpan> artifact_spans;  // with plain_agent, in reply order
};

// The seventeen kinds of event a turn produces.
namespace event {
struct Chunk {
  std::string text;
};
struct ReplaceText {
  std::string text;  // the whole reply text
};
struct Status {
  std::string text;
};
struct Voice {
  std::string text;
};
struct Progress {
  Json info;
};
struct TurnReceipt {
  Json info;
};
struct ProviderError {
  std::string text;
  Json info;
};
struct Files {
  std::vector<FileLink> files;
};
struct Error {
  std::string text;
};
struct Disposition {
  DispositionInfo info;
};
struct Consult {
  ConsultInfo info;
};
struct Recall {
  std::vector<RecallRef> refs;
};
struct AppCard {
  AppCardInfo card;
};
struct PanelCard {
  PanelCardInfo card;
};
struct CapabilityHelp {
  CapabilityHelpInfo card;
};
struct ModelAction {
  ModelActionInfo card;
};
struct Engine {
  EngineTexts texts;
};
}  // namespace event

using StreamEvent =
    std::variant<event::Chunk, event::ReplaceText, event::Status, event::Voice, event::Progress,
                 event::TurnReceipt, event::ProviderError, event::Files, event::Error,
                 event::Disposition, event::Consult, event::Recall, event::AppCard,
                 event::PanelCard, event::CapabilityHelp, event::ModelAction, event::Engine>;

using Emit = std::function<void(StreamEvent)>;

// Status text of a provider-error frame that carries no status message.
inline constexpr const char* kProviderErrorFallback =
    "The model provider could not complete this turn.";

// The data text of one event as JSON; none when it is not JSON or nests
// deeper than 127 levels, which every reader of frames treats alike.
std::optional<Json> parse_frame(std::string_view data);

// Interprets the data text of one server-sent event. Fails only for a
// JSON-RPC error frame ("agent error: " and the error's compact JSON); any
// other irregularity is skipped.
core::Status handle_frame(std::string_view data, StreamOutcome& outcome, const Emit& emit);

}  // namespace a2a
