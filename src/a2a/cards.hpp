#pragma once
// Extension data an agent sends inside its frames: typed cards in data
// parts, the decision about a message sent while a task runs, the model
// engine of a turn, the turn receipt, peer consultations and recalled memory.
//
// Every reader is lenient: a card that breaks its rule is simply not a card,
// so one bad record never costs the rest of the frame.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "a2a/types.hpp"

namespace a2a {

// Bounds the agent's card texts are held to before they reach the page.
inline constexpr std::size_t kAppSlugMaxBytes = 48;
inline constexpr std::size_t kAppTitleMaxChars = 120;
inline constexpr std::size_t kAppAgentMaxChars = 128;
inline constexpr std::size_t kCapabilityIdMaxBytes = 100;

// Receipt schema the client understands.
inline constexpr const char* kTurnReceiptSchema = "corvane.turn-receipt.v1";

struct AppCardInfo {
  std::string slug;
  std::string title;
  std::optional<std::string> agent;
  bool operator==(const AppCardInfo&) const = default;
};

struct PanelCardInfo {
  std::string action;
  std::optional<std::string> agent;
  std::int64_t window_id = 0;
  std::string window_title;
  std::string slug;
  std::string path;
  std::string note;
  bool operator==(const PanelCardInfo&) const = default;
};

struct CapabilityHelpInfo {
  std::string capability_id;
  std::optional<std::string> agent;
  std::optional<std::string> origin_context_id;
  std::optional<std::string> origin_message_id;
  bool operator==(const CapabilityHelpInfo&) const = default;
};

struct ModelActionInfo {
  std::string proposal_id;  // "mpr_" and 24 lower-case hex digits
  std::optional<std::string> agent;
  bool operator==(const ModelActionInfo&) const = default;
};

struct DispositionInfo {
  std::optional<std::string> client_msg_id;
  std::string decision;
  std::optional<std::string> reason;
  std::optional<std::string> interrupted_task_id;
  std::optional<std::string> resume_hint;
  bool operator==(const DispositionInfo&) const = default;
};

struct ConsultInfo {
  std::string kind;
  std::optional<std::string> conversation_id;
  std::optional<std::string> from_agent;
  std::optional<std::string> to_agent;
  std::optional<std::int64_t> seq;
  std::string text;
  bool operator==(const ConsultInfo&) const = default;
};

// The model engine serving a turn; every text may be empty.
struct EngineTexts {
  std::string framework, model, provider, label, model_ref, runtime_role, placement_generation,
      software_revision, task, source, trust_class, provider_label, attribution;
  bool operator==(const EngineTexts&) const = default;
};

std::optional<AppCardInfo> app_card_from_part(const Part& part);
std::optional<PanelCardInfo> panel_card_from_part(const Part& part);
std::optional<CapabilityHelpInfo> capability_help_from_part(const Part& part);
std::optional<ModelActionInfo> model_action_from_part(const Part& part);

// These always yield a record; whatever is missing stays empty or absent.
DispositionInfo disposition_from_value(const Json& value);
EngineTexts engine_from_value(const Json& value);
ConsultInfo consult_from_value(const Json& metadata, std::string text);

// Whether a turn receipt is one the client keeps and passes on.
bool receipt_accepted(const Json& value);

// The "refs" member of a recall artifact's metadata; none when it is not an
// array or any element fails to read.
std::optional<std::vector<RecallRef>> recall_refs_from_metadata(const Json& metadata);

// A cut to `max` scalar values.
std::string cut_chars(std::string_view text, std::size_t max);

}  // namespace a2a
