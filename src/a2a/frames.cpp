#include "a2a/frames.hpp"

#include <algorithm>

#include "a2a/members.hpp"
#include "a2a/turn.hpp"
#include "core/json_text.hpp"

namespace a2a {

// Frames nested deeper than this are treated like any other text that is not
// JSON: our peers' parsers refuse them, and a bound keeps every later walk
// over the tree (writing, converting) shallow.
constexpr int kMaxFrameDepth = 127;

namespace {

// The value of four hex digits at `at`, or none.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

bool leading(unsigned u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool trailing(unsigned u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// The frame text with every `\uXXXX` escape of a surrogate that has no
// partner turned into `\uFFFD` (the same length), so that one such escape
// costs a character, as an invalid byte does, and not the whole frame; none
// when there is nothing to change. A backslash can only stand in a string of
// a valid text, so escapes are found without following strings.
std::optional<std::string> mend_lone_surrogates(std::string_view data) {
  std::optional<std::string> out;
  for (std::size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] != '\\') continue;
    if (data[i + 1] != 'u') {
      ++i;  // a two-character escape, `\\` above all
      continue;
    }
    const auto unit = hex4(data, i + 2);
    if (!unit) continue;
    if (leading(*unit) && i + 7 < data.size() && data[i + 6] == '\\' && data[i + 7] == 'u')
      if (const auto next = hex4(data, i + 8); next && trailing(*next)) {
        i += 11;  // a whole pair
        continue;
      }
    if (leading(*unit) || trailing(*unit)) {
      if (!out) out.emplace(data);
      out->replace(i + 2, 4, "FFFD");
    }
    i += 5;
  }
  return out;
}

}  // namespace

std::optional<Json> parse_frame(std::string_view data) {
  const std::optional<std::string> mended = mend_lone_surrogates(data);
  if (mended) data = *mended;
  bool too_deep = false;
  Json::parser_callback_t limit = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxFrameDepth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  Json value = Json::parse(data.begin(), data.end(), limit, /*allow_exceptions=*/false);
  if (value.is_discarded() || too_deep) return std::nullopt;
  return value;
}

namespace {

using members::find;

const Json& member_or_null(const Json& value, const char* key) {
  const Json* m = find(value, key);
  return m ? *m : members::null_json();
}

// The text of R.status.message when that reads as a message.
std::optional<std::string> status_message_text(const Json& result) {
  const Json* message = find(member_or_null(result, "status"), "message");
  if (message == nullptr) return std::nullopt;
  auto read = message_from_value(*message);
  if (!read.ok()) return std::nullopt;
  return read->text();
}

// Adds the files the turn does not list yet and hands them to the page.
void add_files(std::vector<FileLink> found, StreamOutcome& outcome, const Emit& emit) {
  std::vector<FileLink> fresh;
  for (FileLink& link : found) {
    const bool known =
        std::any_of(outcome.files.begin(), outcome.files.end(),
                    [&](const FileLink& f) { return link_key(f) == link_key(link); });
    const bool repeated = std::any_of(fresh.begin(), fresh.end(), [&](const FileLink& f) {
      return link_key(f) == link_key(link);
    });
    if (!known && !repeated) fresh.push_back(std::move(link));
  }
  if (fresh.empty()) return;
  outcome.files.insert(outcome.files.end(), fresh.begin(), fresh.end());
  emit(event::Files{std::move(fresh)});
}

// The status message of R when it reads as a message.
std::optional<MessageObj> status_message(const Json& result) {
  const Json* message = find(member_or_null(result, "status"), "message");
  if (message == nullptr) return std::nullopt;
  auto read = message_from_value(*message);
  if (!read.ok()) return std::nullopt;
  return std::move(*read);
}

void status_steps(const Json& result, StreamOutcome& outcome, const Emit& emit) {
  const Json& status = member_or_null(result, "status");
  if (const std::string* state = members::string(status, "state")) outcome.state = *state;

  const Json& metadata = member_or_null(result, "metadata");
  const std::string kind = members::text(metadata, "a2a_kind");
  if (kind == "engine") {
    if (const Json* engine = find(metadata, "a2a_engine")) {
      emit(event::Engine{engine_from_value(*engine)});
    }
  } else if (kind == "progress") {
    if (const Json* progress = find(metadata, "a2a_progress")) emit(event::Progress{*progress});
  } else if (kind == "turn_receipt") {
    const Json* receipt = find(metadata, "a2a_turn_receipt");
    if (receipt != nullptr && receipt_accepted(*receipt)) {
      outcome.receipt = *receipt;
      emit(event::TurnReceipt{*receipt});
    }
  } else if (kind == "provider_error") {
    if (const Json* record = find(metadata, "a2a_provider_error")) {
      std::string text = status_message_text(result).value_or(kProviderErrorFallback);
      outcome.provider_error = *record;
      emit(event::ProviderError{std::move(text), *record});
    }
  }

  std::optional<std::string> text = status_message_text(result);
  const bool bookkeeping =
      kind == "engine" || kind == "progress" || kind == "turn_receipt" || kind == "provider_error";
  if (!bookkeeping) {
    // The status that ends the task keeps its words aside: they are the
    // reply when the turn has no text of its own. Its files are the reply's.
    if (is_terminal(outcome.state) && text && !text->empty())
      outcome.final_status_text = *text;
    else
      outcome.final_status_text.reset();
    if (is_terminal(outcome.state))
      if (auto message = status_message(result)) add_files(message->files(), outcome, emit);
  }
  if (!text || text->empty()) return;
  if (outcome.state == "failed" || outcome.state == "rejected") {
    outcome.error = *text;
    emit(event::Error{std::move(*text)});
  } else if (kind == "voice") {
    emit(event::Voice{std::move(*text)});
  } else if (bookkeeping) {
    // Status texts of these records are bookkeeping, never shown.
  } else {
    emit(event::Status{std::move(*text)});
  }
}

// Four passes, so the page always receives cards grouped by kind.
void card_passes(const std::vector<Part>& parts, const Emit& emit) {
  for (const Part& part : parts) {
    if (auto card = app_card_from_part(part)) emit(event::AppCard{std::move(*card)});
  }
  for (const Part& part : parts) {
    if (auto card = panel_card_from_part(part)) emit(event::PanelCard{std::move(*card)});
  }
  for (const Part& part : parts) {
    if (auto card = capability_help_from_part(part)) emit(event::CapabilityHelp{std::move(*card)});
  }
  for (const Part& part : parts) {
    if (auto card = model_action_from_part(part)) emit(event::ModelAction{std::move(*card)});
  }
}

void append_chunk(StreamOutcome& outcome, std::string text, const Emit& emit) {
  if (text.empty()) return;
  outcome.text += text;
  emit(event::Chunk{std::move(text)});
}

void message_steps(const Json& result, StreamOutcome& outcome, const Emit& emit) {
  auto message = message_from_value(result);
  if (!message.ok()) return;
  // A message that names no task while the turn knows none is the agent's
  // whole reply, not more text of a task.
  if (!outcome.task_id) outcome.message_reply = true;
  card_passes(message->parts, emit);
  add_files(message->files(), outcome, emit);
  append_chunk(outcome, message->text(), emit);
}

bool append_flag(const Json& result) {
  const Json* frame_append = find(result, "append");
  if (frame_append != nullptr && frame_append->is_boolean() && !frame_append->get<bool>()) {
    return false;
  }
  const Json* own = find(member_or_null(result, "artifact"), "append");
  if (own != nullptr && own->is_boolean()) return own->get<bool>();
  return true;
}

// Only an explicit `append: true` of the update (or, when the update names
// none, of its artifact) continues an artifact.
bool protocol_append(const Json& result) {
  if (const Json* frame_append = find(result, "append");
      frame_append != nullptr && frame_append->is_boolean())
    return frame_append->get<bool>();
  const Json* own = find(member_or_null(result, "artifact"), "append");
  return own != nullptr && own->is_boolean() && own->get<bool>();
}

// One artifact chunk read as the protocol has it. The reply text is every
// artifact's text in the order they began (message text between them kept),
// so a chunk of an earlier artifact rewrites the middle of the reply.
void protocol_artifact_text(const Json& result, std::string key, std::string text,
                            StreamOutcome& outcome, const Emit& emit) {
  auto& spans = outcome.artifact_spans;
  auto span =
      std::find_if(spans.begin(), spans.end(), [&](const ArtifactSpan& s) { return s.key == key; });
  // A rewritten reply (a task snapshot) leaves no span to trust.
  if (span != spans.end() && span->start + span->size > outcome.text.size()) {
    spans.clear();
    span = spans.end();
  }
  if (span == spans.end()) {
    spans.push_back({std::move(key), outcome.text.size(), text.size()});
    append_chunk(outcome, std::move(text), emit);
    return;
  }
  const bool append = protocol_append(result);
  const std::size_t end = span->start + span->size;
  if (append && end == outcome.text.size()) {
    span->size += text.size();
    append_chunk(outcome, std::move(text), emit);
    return;
  }
  const std::size_t from = append ? end : span->start;
  const std::size_t removed = append ? 0 : span->size;
  outcome.text.replace(from, removed, text);
  span->size = (append ? span->size : 0) + text.size();
  for (ArtifactSpan& later : spans)
    if (later.start > span->start) later.start = later.start - removed + text.size();
  emit(event::ReplaceText{outcome.text});
}

void artifact_steps(const Json& result, StreamOutcome& outcome, const Emit& emit) {
  const Json* value = find(result, "artifact");
  if (value == nullptr) return;
  auto read = artifact_from_value(*value);
  if (!read.ok()) return;
  Artifact& artifact = *read;
  card_passes(artifact.parts, emit);

  const Json& metadata = artifact.metadata ? *artifact.metadata : members::null_json();
  if (artifact.name == "recall") {
    auto refs = recall_refs_from_metadata(metadata);
    if (refs && !refs->empty()) emit(event::Recall{std::move(*refs)});
    return;
  }
  if (artifact.name == "peer-consult") {
    emit(event::Consult{consult_from_value(metadata, artifact.text())});
    return;
  }
  if (artifact.name == "files") {
    std::vector<FileLink> links = artifact.files();
    if (!links.empty()) {
      outcome.files.insert(outcome.files.end(), links.begin(), links.end());
      emit(event::Files{std::move(links)});
    }
    return;
  }

  add_files(artifact.files(), outcome, emit);
  std::string text = artifact.text();
  std::string key = artifact.artifact_id ? *artifact.artifact_id : artifact.name.value_or("");
  if (outcome.plain_agent) {
    protocol_artifact_text(result, std::move(key), std::move(text), outcome, emit);
    return;
  }
  if (outcome.artifact_id != key) {
    // The first update of an artifact always appends, whatever its flag says.
    outcome.artifact_id = std::move(key);
    outcome.artifact_start = outcome.text.size();
    append_chunk(outcome, std::move(text), emit);
  } else if (append_flag(result)) {
    append_chunk(outcome, std::move(text), emit);
  } else {
    // The turn record may have been rewritten since (a task snapshot), so the
    // remembered offset is clamped rather than trusted.
    outcome.text.resize(std::min(outcome.artifact_start, outcome.text.size()));
    outcome.text += text;
    emit(event::ReplaceText{outcome.text});
  }
}

}  // namespace

core::Status handle_frame(std::string_view data, StreamOutcome& outcome, const Emit& emit) {
  std::optional<Json> frame = parse_frame(data);
  if (!frame) return {};  // keep-alives and other non-JSON data
  if (const Json* error = find(*frame, "error")) {
    return core::Err("agent error: " + core::json::dump(*error));
  }
  const Json* result = find(*frame, "result");
  if (result == nullptr) return {};
  const Json& r = *result;

  const std::string* task_id = members::string(r, "taskId");
  if (task_id == nullptr) task_id = members::string(r, "id");
  if (task_id != nullptr && !outcome.task_id) outcome.task_id = *task_id;

  const std::string* context_id = members::string(r, "contextId");
  if (context_id != nullptr && !outcome.context_id) outcome.context_id = *context_id;

  if (auto recovery = recovery_context(r)) outcome.recovery_context_id = std::move(recovery);

  if (!outcome.disposition) {
    if (const Json* d = find(member_or_null(r, "metadata"), "fleet_disposition")) {
      outcome.disposition = disposition_from_value(*d);
      emit(event::Disposition{*outcome.disposition});
    }
  }

  const std::string* kind = members::string(r, "kind");
  if (kind == nullptr) {
    // Some servers leave `kind` out of their updates (VoltAgent streams whole
    // task records so); an agent outside the workspace is read by shape.
    if (!outcome.plain_agent || find(r, "kind") != nullptr) return {};
    if (find(r, "artifact") != nullptr)
      artifact_steps(r, outcome, emit);
    else if (find(r, "status") != nullptr)
      status_steps(r, outcome, emit);
    return {};
  }
  if (*kind == "task" || *kind == "status-update") {
    status_steps(r, outcome, emit);
  } else if (*kind == "message") {
    message_steps(r, outcome, emit);
  } else if (*kind == "artifact-update") {
    artifact_steps(r, outcome, emit);
  }
  return {};
}

}  // namespace a2a
