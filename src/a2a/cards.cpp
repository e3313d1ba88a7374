/*
 * Turns the loosely typed JSON that an agent puts in data parts and metadata into small typed
 * records. The readers that take a part go through card_data, which matches the "kind" tag, then
 * check the field the card cannot do without, and yield nothing when either step fails. The
 * readers for dispositions, engines and consultations have no such gate and fill in whatever they
 * find. Nothing is kept between calls, and texts are copied out of the JSON, so the records do not
 * depend on the frame they came from.
 */
#include "a2a/cards.hpp"

#include <limits>

#include "a2a/members.hpp"
#include "core/text.hpp"

namespace a2a {

namespace {

using members::find;

std::optional<std::string> string_member(const Json& value, const char* key) {
  return members::opt_string(value, key);
}

std::string text_member(const Json& value, const char* key) {
  return members::text(value, key);
}

// A JSON integer that fits a signed 64-bit value; numbers written with a
// fraction or exponent are not integers here.
std::optional<std::int64_t> i64_member(const Json& value, const char* key) {
  const Json* m = find(value, key);
  if (m == nullptr) return std::nullopt;
  // The unsigned test has to come first, because the JSON library also answers true to
  // is_number_integer for unsigned values.
  if (m->is_number_unsigned()) {
    auto v = m->get<std::uint64_t>();
    // Checked before the cast: 9223372036854775808, one above the largest signed value, reads as
    // absent instead of turning negative.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(v);
  }
  if (m->is_number_integer()) return m->get<std::int64_t>();
  return std::nullopt;
}

// The data of a data part whose "kind" names this card, else null.
const Json* card_data(const Part& part, const char* kind) {
  const auto* data = std::get_if<Part::Data>(&part.value);
  if (data == nullptr) return nullptr;
  const std::string* tag = members::string(data->data, "kind");
  if (tag == nullptr || *tag != kind) return nullptr;
  // The pointer looks into `part`, so it holds only while that part lives unchanged.
  return &data->data;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for stray bytes,
// which the JSON parser never lets through anyway).
std::size_t seq_len(unsigned char lead) {
  // Tested from the longest form down, since a lead byte of 0xF0 also passes the two lower bounds.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The byte limit is also a character limit, as only ASCII passes: "my-app-2" is a slug, "My_App"
// fails at its first letter.
bool is_slug(std::string_view slug) {
  if (slug.empty() || slug.size() > kAppSlugMaxBytes) return false;
  for (char c : slug) {
    if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// 28 is the 4 bytes of "mpr_" plus 24 digits; upper-case hex is refused.
bool is_proposal_id(std::string_view id) {
  if (id.size() != 28 || !id.starts_with("mpr_")) return false;
  for (char c : id.substr(4)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

// Counts characters but advances in bytes: "aéb" with a max of 2 moves `at` to 1, then 3, and
// gives "aé", so no character is split.
std::string cut_chars(std::string_view text, std::size_t max) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < max; ++count) {
    // The clamp keeps `at` inside the text when its last sequence is shorter than the lead byte
    // promises.
    at += std::min(seq_len(text[at]), text.size() - at);
  }
  return std::string(text.substr(0, at));
}

// Only the slug decides whether this is a card; a missing title just stays empty. The title is
// trimmed before the cut, so leading blanks do not use up its limit.
std::optional<AppCardInfo> app_card_from_part(const Part& part) {
  const Json* data = card_data(part, "app_card");
  if (data == nullptr) return std::nullopt;
  std::optional<std::string> slug = string_member(*data, "slug");
  if (!slug || !is_slug(*slug)) return std::nullopt;
  AppCardInfo card;
  card.slug = std::move(*slug);
  card.title =
      cut_chars(core::text::trim_white_space(text_member(*data, "title")), kAppTitleMaxChars);
  std::string agent(core::text::trim_white_space(text_member(*data, "agent")));
  // A blank agent is left absent, so a reader never meets an empty name here.
  if (!agent.empty()) card.agent = cut_chars(agent, kAppAgentMaxChars);
  return card;
}

// Needs an action but accepts any string for it, without a list of known ones. A window id that is
// absent or no 64-bit integer becomes 0.
std::optional<PanelCardInfo> panel_card_from_part(const Part& part) {
  const Json* data = card_data(part, "panel_card");
  if (data == nullptr) return std::nullopt;
  std::optional<std::string> action = string_member(*data, "action");
  if (!action) return std::nullopt;
  PanelCardInfo card;
  card.action = std::move(*action);
  card.agent = string_member(*data, "agent");
  card.window_id = i64_member(*data, "window_id").value_or(0);
  card.window_title = text_member(*data, "window_title");
  card.slug = text_member(*data, "slug");
  card.path = text_member(*data, "path");
  card.note = text_member(*data, "note");
  return card;
}

std::optional<CapabilityHelpInfo> capability_help_from_part(const Part& part) {
  const Json* data = card_data(part, "capability_help");
  if (data == nullptr) return std::nullopt;
  std::optional<std::string> id = string_member(*data, "capability_id");
  if (!id || id->empty() || id->size() > kCapabilityIdMaxBytes) return std::nullopt;
  return CapabilityHelpInfo{std::move(*id), string_member(*data, "agent"),
                            string_member(*data, "origin_context_id"),
                            string_member(*data, "origin_message_id")};
}

std::optional<ModelActionInfo> model_action_from_part(const Part& part) {
  const Json* data = card_data(part, "model_action");
  if (data == nullptr) return std::nullopt;
  std::optional<std::string> id = string_member(*data, "proposal_id");
  if (!id || !is_proposal_id(*id)) return std::nullopt;
  return ModelActionInfo{std::move(*id), string_member(*data, "agent")};
}

DispositionInfo disposition_from_value(const Json& value) {
  return DispositionInfo{string_member(value, "client_msg_id"), text_member(value, "decision"),
                         string_member(value, "reason"),
                         string_member(value, "interrupted_task_id"),
                         string_member(value, "resume_hint")};
}

// The values are matched to fields by position and all are strings, so a changed order in
// EngineTexts would still compile and mix them up.
EngineTexts engine_from_value(const Json& v) {
  return EngineTexts{text_member(v, "framework"),
                     text_member(v, "model"),
                     text_member(v, "provider"),
                     text_member(v, "label"),
                     text_member(v, "model_ref"),
                     text_member(v, "runtime_role"),
                     text_member(v, "placement_generation"),
                     text_member(v, "software_revision"),
                     text_member(v, "task"),
                     text_member(v, "source"),
                     text_member(v, "trust_class"),
                     text_member(v, "provider_label"),
                     text_member(v, "attribution")};
}

// Unlike the panel's window id, `seq` stays absent when unreadable, so it can be told from a real
// 0.
ConsultInfo consult_from_value(const Json& metadata, std::string text) {
  return ConsultInfo{
      text_member(metadata, "kind"),         string_member(metadata, "conversation_id"),
      string_member(metadata, "from_agent"), string_member(metadata, "to_agent"),
      i64_member(metadata, "seq"),           std::move(text)};
}

// An absent schema compares unequal and is refused. The total may be an integer or a fraction but
// not negative: 0 and 12.5 pass, -1 does not.
bool receipt_accepted(const Json& value) {
  if (string_member(value, "schema") != kTurnReceiptSchema) return false;
  const Json* total = find(value, "total_ms");
  if (total == nullptr) return false;
  if (total->is_number_unsigned()) return true;
  if (total->is_number_integer()) return total->get<std::int64_t>() >= 0;
  if (total->is_number_float()) return total->get<double>() >= 0;
  return false;
}

// All or nothing: one unreadable element drops the whole list, while an array without elements is
// still handed to the reader.
std::optional<std::vector<RecallRef>> recall_refs_from_metadata(const Json& metadata) {
  const Json* refs = find(metadata, "refs");
  if (refs == nullptr || !refs->is_array()) return std::nullopt;
  auto read = recall_refs_from_value(*refs);
  if (!read.ok()) return std::nullopt;
  return std::move(read).value();
}

}  // namespace a2a
