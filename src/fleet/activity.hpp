#pragma once
// Read-only looks at what a connected agent reports about its own work. The
// answers are not interpreted: each read gives the body text. Reads hold the
// agent's connection until the body is in, so they queue behind a running
// turn. An episode of an agent that is not connected here is read through
// the coordinator's agent gateway instead.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_state/app_state.hpp"
#include "core/result.hpp"

namespace fleet {

inline constexpr std::string_view kInvalidAgentUrl = "Invalid Agent URL";
inline constexpr std::string_view kInvalidSourceId = "Invalid source identifier";
inline constexpr std::size_t kMaxPassageIdBytes = 164;

struct TimelineQuery {
  std::optional<double> before;
  std::optional<std::uint32_t> limit;    // 40 when absent
  std::optional<std::uint32_t> version;  // 1 when absent
  std::optional<std::string> cursor;
  std::optional<std::string> anchor_id;
  std::optional<std::string> direction;
};

// The shortest decimal that reads back as `value`, never with an exponent,
// without a fraction when it is integral.
std::string plain_decimal(double value);
// "km:" followed by ASCII letters, digits, ":", "_" and "-", 3 to 164 bytes.
bool valid_passage_id(std::string_view id);
// "?limit=…&version=…[&before=…][&anchor_id=…][&cursor=…][&direction=…]"
// appended to "<base>/timeline", or "Invalid Agent URL".
core::Result<std::string> timeline_url(std::string_view base, const TimelineQuery& query);

core::Result<std::string> agent_usage(app_state::AppState& state, std::string_view agent_id);
core::Result<std::string> agent_threads(app_state::AppState& state, std::string_view agent_id);
core::Result<std::string> agent_thread_messages(app_state::AppState& state,
                                                std::string_view agent_id,
                                                std::string_view session_id);
core::Result<std::string> agent_timeline(app_state::AppState& state, std::string_view agent_id,
                                         const TimelineQuery& query);
core::Result<std::string> agent_files(app_state::AppState& state, std::string_view agent_id,
                                      const std::optional<std::string>& session_id);
// `config_dir` finds the coordinator session for the gateway road.
core::Result<std::string> agent_episode(app_state::AppState& state,
                                        const std::filesystem::path& config_dir,
                                        std::string_view agent_id, std::string_view episode_id,
                                        const std::optional<std::string>& passage_id);

}  // namespace fleet
