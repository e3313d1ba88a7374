#pragma once
// Debug lines that follow one call from a page through the program: each
// call gets a number when it arrives, its start and its answer are written,
// and every wait it makes on the way (the tenant route, for one) names it.
// A call that never answers can then be told apart from one still waiting
// on something, and which thing.
//
// Lines go out at GLib's debug level under the "quillon" domain, so they are
// written only when G_MESSAGES_DEBUG names that domain (the end-to-end runs
// set it); otherwise each costs one check.
#include <cstdint>
#include <string>
#include <string_view>

namespace debug_log {

inline constexpr const char* kDomain = "quillon";

// Whether debug lines of this program are written at all.
bool enabled();

// One line, after the call this thread serves ("call 7 agent_rename: …").
void note(std::string_view text);

// The next call number of the process, from 1.
std::uint64_t next_call();

// How a call is named in the lines: "call 7 agent_rename", with the page's
// own id when it gave one ("call 7 agent_rename (page 12)"). The command is
// cut to 128 characters and the page's id to 64, and control characters
// become "?".
std::string call_name(std::uint64_t number, std::string_view command, std::string_view page_id);

// The name of the call this thread serves now; empty when none.
const std::string& current();

// Makes `name` the call this thread serves until the scope ends, then gives
// back the one before. A task started for a call opens one of its own with
// the name taken where the call arrived.
class CallScope {
 public:
  explicit CallScope(std::string name);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  std::string previous_;
};

}  // namespace debug_log
