/*
 * Builds the standard options for the agent protocol client and routes vault calls either to the
 * vault set in the options or, when that pointer is null, to the process's backend.
 */
#include "conversations/agent_options.hpp"

#include "coordinator/client_version.hpp"

namespace conversations {

AgentOptions AgentOptions::standard() {
  AgentOptions options;
  for (auto& [name, value] : coordinator::client_version_headers()) {
    // The card options get copies and the connection options take the strings by move. In the
    // other order the card headers would be built from moved-from strings.
    options.card.default_headers.push_back({name, value, false});
    options.connection.default_headers.push_back({std::move(name), std::move(value), false});
  }
  return options;
}

core::Status AgentOptions::vault_save(std::string_view key, const vault::StoredCreds& creds) const {
  return vault ? vault->save(key, creds) : vault::backend::save(key, creds);
}

core::Result<std::optional<vault::StoredCreds>> AgentOptions::vault_load(
    std::string_view key) const {
  return vault ? vault->load(key) : vault::backend::load(key);
}

core::Status AgentOptions::vault_forget(std::string_view key) const {
  return vault ? vault->forget(key) : vault::backend::forget(key);
}

}  // namespace conversations
