#pragma once
// The agents remembered by `connect`: the list in agents.json and their
// credentials in the vault under the agent URL. Reading the list also drops
// entries that point at the workspace's own agent gateways and hold no
// credentials, since those agents reach the page through the roster.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "conversations/agent_options.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "store/store.hpp"

namespace conversations {

inline constexpr std::string_view kNotInSavedList = "That Agent is not in your saved list.";

// "<base>/a/", "<base>/v1/cells/proxy/a/" and, with a cached Cell route in
// coordinator.json, "<cell base>/a/"; every base without its closing "/".
std::vector<std::string> first_party_prefixes(const std::filesystem::path& config_dir,
                                              std::string_view coordinator_base);

// All three read files and the keyring: run them off the UI thread.
std::vector<store::SavedAgent> list_saved_agents(const std::filesystem::path& config_dir,
                                                 std::string_view coordinator_base,
                                                 const AgentOptions& options);
// {"bearerToken","clientId","clientSecret"}, null where nothing is stored.
core::Result<core::json::OrderedJson> load_saved_credentials(
    const std::filesystem::path& config_dir, std::string_view url, const AgentOptions& options);
// Removes the credentials and every entry with this URL; the remaining list.
// Fails, with the entry kept, when the vault still holds the credentials.
core::Result<std::vector<store::SavedAgent>> forget_agent(const std::filesystem::path& config_dir,
                                                          std::string_view url,
                                                          const AgentOptions& options);

}  // namespace conversations
