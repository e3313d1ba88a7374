/*
 * Provides the task id cell of a send, the test for states that end a turn, and the check that
 * extracts a context id from a failed status. consume_sse fills the cell and stops on a terminal
 * state, while stream_event_to_msg reads the cell through a lock.
 */
#include "a2a/turn.hpp"

#include <array>

#include "a2a/members.hpp"

namespace a2a {

std::optional<std::string> TaskIdCell::get() const {
  std::lock_guard lock(m_);
  return id_;
}

bool TaskIdCell::set_if_empty(std::string id) {
  std::lock_guard lock(m_);
  // The first id wins: after "t1" is stored, a call with "t2" returns false and get still gives
  // "t1". This lets consume_sse call it after each chunk.
  if (id_) return false;
  id_ = std::move(id);
  return true;
}

bool is_terminal(std::string_view state) {
  // A task waiting for the user's answer or sign-in does no more work until
  // the user's next message continues it.
  static constexpr std::array<std::string_view, 7> kTerminal = {
      "completed", "failed",         "canceled",     "cancelled",
      "rejected",  "input-required", "auth-required"};
  // The match is exact and case-sensitive; an empty or unlisted state counts as still running.
  for (std::string_view s : kTerminal) {
    if (state == s) return true;
  }
  return false;
}

namespace {

// True for empty text, so callers fix the length first.
bool all_hex(std::string_view text) {
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool hyphenated(std::string_view t) {
  // Must come first: it keeps the indexing and the substr calls below in range.
  if (t.size() != 36) return false;
  for (std::size_t at : {8u, 13u, 18u, 23u}) {
    if (t[at] != '-') return false;
  }
  return all_hex(t.substr(0, 8)) && all_hex(t.substr(9, 4)) && all_hex(t.substr(14, 4)) &&
         all_hex(t.substr(19, 4)) && all_hex(t.substr(24, 12));
}

using core::json::Json;
using members::find;

}  // namespace

bool is_uuid_text(std::string_view t) {
  if (t.size() == 32) return all_hex(t);
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') return hyphenated(t.substr(1, 36));
  // The prefix has 9 characters, so 45 leaves the 36 of the hyphenated form.
  if (t.size() == 45 && t.starts_with("urn:uuid:")) return hyphenated(t.substr(9));
  return hyphenated(t);
}

std::optional<std::string> recovery_context(const core::json::Json& value) {
  const Json* status = find(value, "status");
  const std::string* state = status ? members::string(*status, "state") : nullptr;
  if (state == nullptr || *state != "failed") return std::nullopt;

  const std::string* kind = members::string(value, "kind");
  if (kind == nullptr) return std::nullopt;
  // A task counts by its failed state alone; any other kind must also carry a boolean `final` that
  // is true.
  if (*kind != "task") {
    const Json* final_flag = find(value, "final");
    if (final_flag == nullptr || !final_flag->is_boolean() || !final_flag->get<bool>()) {
      return std::nullopt;
    }
  }

  const Json* metadata = find(value, "metadata");
  const Json* recovery = metadata ? find(*metadata, "a2a_context_recovery") : nullptr;
  if (recovery == nullptr || !recovery->is_object()) return std::nullopt;
  const std::string* reason = members::string(*recovery, "reason");
  if (reason == nullptr || *reason != "retained_source_unavailable") return std::nullopt;
  const std::string* context = members::string(*recovery, "context_id");
  if (context == nullptr || !is_uuid_text(*context)) return std::nullopt;
  // Returned as received, so braces or a urn prefix are kept.
  return *context;
}

}  // namespace a2a
