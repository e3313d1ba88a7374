#pragma once
// One agent of the signed-in user's roster, in the camelCase form the page
// receives and `roster.json` stores. Every key is written, absent values as
// null; floating-point stamps keep a ".0" when whole and become null when not
// finite.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace store {

struct AgentReadiness {
  bool online = false;
  bool auth_ready = false;
  bool transport_ready = false;
  std::optional<bool> turn_admitted;
  std::optional<std::string> connection_state;
  std::string durability = "unknown";
  bool operator==(const AgentReadiness&) const = default;
};

struct AgentLifecycleEvidence {
  std::vector<std::string> runtime_admission_reason_codes;
  std::vector<std::string> feature_degradation_codes;
  std::optional<double> observed_at;
  std::optional<std::string> runtime_boot_id;
  std::optional<std::int64_t> placement_generation;
  bool operator==(const AgentLifecycleEvidence&) const = default;
};

struct AgentPlacement {
  std::optional<std::string> desired_kind;
  std::int64_t generation = 0;
  bool operator==(const AgentPlacement&) const = default;
};

struct AgentLifecycle {
  std::uint64_t version = 1;
  std::string phase = "unknown";
  AgentReadiness readiness;
  AgentLifecycleEvidence evidence;
  std::optional<AgentPlacement> placement;
  std::optional<std::string> auth_status;
  bool operator==(const AgentLifecycle&) const = default;
};

struct MyAgent {
  std::string name;
  std::optional<std::string> display_name;
  std::string url;
  bool online = false;
  std::optional<double> last_seen;
  std::optional<std::string> version;
  std::optional<AgentLifecycle> lifecycle;
  bool operator==(const MyAgent&) const = default;
};

core::json::OrderedJson to_json(const MyAgent& agent);
core::Result<MyAgent> read_my_agent(const core::json::Node& node);

}  // namespace store
