#pragma once
// Handing an agent a secret for its own vault. The value lives only in the
// argument and in the body of the one request that carries it: it is never
// kept, logged or quoted, and it never leaves in clear text for another
// machine (plain http is refused unless the vault is on a loopback address).
#include <string>
#include <string_view>

#include "app_state/app_state.hpp"
#include "core/result.hpp"

namespace fleet {

inline constexpr std::string_view kSecretNeedsLabel = "a secret needs a label";
inline constexpr std::string_view kSecretNeedsValue = "a secret needs a value";
inline constexpr std::string_view kVaultNeedsHttps =
    "the agent's vault can be reached only over https";

// POSTs {"label": trimmed label, "value": value as given} to the agent's
// /vault/store, holding the connection for the whole exchange; gives the
// agent's answer text unread.
core::Result<std::string> vault_store_secret(app_state::AppState& state, std::string_view agent_id,
                                             std::string_view label, std::string_view value);

}  // namespace fleet
