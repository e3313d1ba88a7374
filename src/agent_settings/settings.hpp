#pragma once
// A workspace agent's coordinator-side settings: its display name, its
// working hours (the temporal profile), and rest and wake. Every failure is
// one of six short codes, which the page's settings sheet turns into a
// sentence; every input is checked before anything is sent, nothing is
// retried and nothing is kept.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "agent_settings/road.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"

namespace agent_settings {

// The only failure values of the commands below.
inline constexpr std::string_view kInvalid = "invalid";
inline constexpr std::string_view kSessionExpired = "session_expired";
inline constexpr std::string_view kNotAllowed = "not_allowed";
inline constexpr std::string_view kNameTaken = "name_taken";
inline constexpr std::string_view kConflict = "conflict";
inline constexpr std::string_view kUnavailable = "unavailable";

// 1 to 64 bytes of ASCII letters, digits, "_" and "-", a letter first.
bool valid_agent_id(std::string_view id);

// Refused ("invalid") when it holds a control character; otherwise runs of
// white space collapse to one space, the ends are trimmed, and 1 to 64
// characters must remain.
core::Result<std::string> clean_display_name(std::string_view name);

// A non-empty object of the four working-hours members, each within its
// values; anything else is "invalid". The result has the same members.
core::Result<Body> clean_working_hours(const nlohmann::json& profile);

enum class Lifecycle { sleep, wake };

// The base with the segments appended, each escaped as one ("unavailable"
// for a base that does not parse or cannot take a path).
core::Result<std::string> url(std::string_view base, const coordinator::Segments& segments);
// fleet/agents/<id>/… ("invalid" for a bad id).
core::Result<std::string> effective_settings_url(std::string_view base, std::string_view id);
core::Result<std::string> directory_profile_url(std::string_view base, std::string_view id);
core::Result<std::string> rename_url(std::string_view base, std::string_view id);
core::Result<std::string> policy_settings_url(std::string_view base, std::string_view id);
core::Result<std::string> lifecycle_url(std::string_view base, std::string_view id, Lifecycle);

// The code of a refused answer, by its status (and, for a 409, its body).
std::string error_code(long status, std::string_view body);

// A refusal its code, a 2xx answer its JSON or null when the body is not
// JSON (an empty one above all).
core::Result<Json> coded_answer(const net::Response& answer);

// POST {"reason":"manual"} to the lifecycle URL; no answer is "unavailable".
core::Result<Json> lifecycle(const Session& session, std::string_view id, Lifecycle action);

// The commands, in a configuration directory. `read` gives
// {"directory_profile","effective_settings","manageable"}.
core::Result<Json> read(const std::filesystem::path& config_dir, std::string_view id);
core::Result<Json> rename(const std::filesystem::path& config_dir, std::string_view id,
                          std::string_view display_name);
core::Result<Json> set_working_hours(const std::filesystem::path& config_dir, std::string_view id,
                                     const nlohmann::json& profile);
core::Result<Json> rest(const std::filesystem::path& config_dir, std::string_view id);
core::Result<Json> wake(const std::filesystem::path& config_dir, std::string_view id);

}  // namespace agent_settings
