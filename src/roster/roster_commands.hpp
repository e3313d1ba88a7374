#pragma once
// The roster of the user's own workspace agents: reading it from the
// coordinator (and keeping the copy the page shows at the next start), and
// asking the coordinator to warm agents up before the user talks to them.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "dispatch/command.hpp"
#include "store/my_agent.hpp"

namespace roster {

inline constexpr std::size_t kMaxWarmNames = 64;
inline constexpr std::size_t kMaxWarmReasonChars = 64;
inline constexpr std::size_t kMaxWarmNameBytes = 128;

// Blocking; run as a task. Every call goes to the network: the tenant
// session's roster, remembered as the verified roster and written to
// roster.json (a failed write is not an error). `config_dir` failing fails
// the call after the fetch, so the list is then not returned.
core::Result<std::vector<store::MyAgent>> list_my_agents(
    const core::Result<std::filesystem::path>& config_dir);

// The names `warm_agents` starts a warm-up for: the first 64 entries,
// trimmed, without empty ones and ones above 128 bytes (which still count).
std::vector<std::string> warm_names(const std::vector<std::string>& agents);
// The first 64 Unicode scalar values of a UTF-8 text.
std::string cut_reason(std::string_view reason);

// Starts one detached warm-up per accepted name and returns at once; only a
// missing session is reported.
core::Status warm_agents(const std::filesystem::path& config_dir,
                         const std::vector<std::string>& agents, std::string_view reason);

namespace commands {
// list_my_agents, warm_agents.
std::span<const dispatch::Command> roster_commands();
}  // namespace commands

}  // namespace roster
