#pragma once
// The two coordinator requests of a connection setup: one allow-listed
// request forwarded for the page, and the stop of a setup task through the
// agent's gateway. Both use the tenant session and report fixed sentences;
// the coordinator's own error bodies never reach the page.
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace connection_setup {

inline constexpr std::string_view kUnsupported = "Unsupported connection setup request";
inline constexpr std::string_view kUnavailable =
    "Connection setup is unavailable. Reconnect and try again.";
inline constexpr std::string_view kUnreadable = "Connection status could not be read";
inline constexpr std::string_view kInvalidTask = "Invalid setup task";
inline constexpr std::string_view kNotConfirmed = "The Agent has not confirmed a pause";
inline constexpr std::string_view kInvalidPause = "Invalid pause response";

// The compact JSON of a forwarded body may be this long at most.
inline constexpr std::size_t kMaxBody = 16000;
// A setup answer is a small status record; more than this is not read.
inline constexpr std::size_t kMaxAnswer = 4u << 20;

struct Limits {
  std::chrono::milliseconds request{20000};
  std::chrono::milliseconds cancel{12000};
};

// "Connection setup request was not accepted (403). Check your access and try again."
std::string not_accepted(long status);

// Forwards one allowed request and gives the answer's JSON text as the
// coordinator wrote it (checked to be one JSON value).
core::Result<std::string> connection_request(const std::filesystem::path& config_dir,
                                             std::string_view path, std::string_view method,
                                             const std::optional<nlohmann::json>& body,
                                             const Limits& limits = {});

// Asks the agent `agent_name` to stop `task_id` with a JSON-RPC tasks/cancel
// to its gateway; succeeds only when the agent confirmed.
core::Status cancel_connection_task(const std::filesystem::path& config_dir,
                                    std::string_view agent_name, std::string_view task_id,
                                    const Limits& limits = {});

}  // namespace connection_setup
