#pragma once
// What the conversation tests share: an in-memory vault, options with short
// bounds, and polling for work the commands leave running in the background.
#include <chrono>
#include <memory>

#include "../../support/eventually.hpp"
#include "../../support/temp_dir.hpp"
#include "conversations/agent_options.hpp"
#include "vault/memory_keyring.hpp"
#include "vault/vault.hpp"

namespace conv_test {

struct MemoryVault {
  TempDir legacy_dir;
  vault::MemoryKeyring keyring;
  vault::Vault vault{keyring, [this] { return legacy_dir.path; }};
};

inline conversations::AgentOptions quick_options(vault::Vault* vault = nullptr) {
  conversations::AgentOptions o = conversations::AgentOptions::standard();
  o.card.connect_timeout = std::chrono::milliseconds(2000);
  o.card.timeout = std::chrono::milliseconds(1500);
  o.prewarm_timeout = std::chrono::milliseconds(800);
  o.vault = vault;
  return o;
}

using testing_support::eventually;

}  // namespace conv_test
