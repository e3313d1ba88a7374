#pragma once
// Model offers: an agent's proposal, made during a turn, to change the model
// that serves it. The page reads one and accepts or dismisses it; the answer
// reaches it as the coordinator wrote it. The id and the decision word are
// checked before anything is sent, the session included.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent_settings/road.hpp"

namespace agent_settings {

inline constexpr std::string_view kInvalidProposal = "invalid proposal";
inline constexpr std::string_view kUnknownDecision = "unknown decision";

// "mpr_" and 24 lower-case hexadecimal digits.
bool valid_proposal_id(std::string_view id);
// Exactly "accept" or "dismiss".
bool valid_decision(std::string_view decision);
// "room" for exactly "room", else "direct".
std::string_view normal_surface(std::string_view surface);

// base + me/model-proposals/<id>[/<action>]; a bad id is "invalid proposal".
core::Result<url::Url> model_proposal_url(std::string_view base, std::string_view id,
                                          std::optional<std::string_view> action);

// 401 the expired session; another refusal its text `detail`, else the
// `message` inside an object `detail`, else the label, " returned " and the
// bare code; 2xx the body (null when empty).
core::Result<Json> model_proposal_response(const net::Response& answer, std::string_view label);

// GET …/<id>?surface=<surface>.
core::Result<Json> model_proposal(const std::filesystem::path& config_dir, std::string_view id,
                                  std::string_view surface);
// POST …/<id>/<decision> with {"surface": surface}.
core::Result<Json> decide_model_proposal(const std::filesystem::path& config_dir,
                                         std::string_view id, std::string_view decision,
                                         std::string_view surface);

}  // namespace agent_settings
