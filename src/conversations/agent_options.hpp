#pragma once
// What the conversation commands hand the agent protocol client and the
// vault: the client-version headers and bounds of the card fetch and of the
// connection, and which vault holds agent credentials. Commands use
// `standard()`; tests shorten the bounds or bring a vault of their own.
#include <chrono>
#include <optional>
#include <string_view>

#include "a2a/card.hpp"
#include "a2a/client.hpp"
#include "core/result.hpp"
#include "vault/vault.hpp"

namespace conversations {

struct AgentOptions {
  a2a::CardFetchOptions card;
  a2a::ConnectionOptions connection;
  std::chrono::milliseconds prewarm_timeout = a2a::kPrewarmTimeout;
  vault::Vault* vault = nullptr;  // null: the process's vault

  // The client-version headers on both clients, default bounds.
  static AgentOptions standard();

  core::Status vault_save(std::string_view key, const vault::StoredCreds& creds) const;
  core::Result<std::optional<vault::StoredCreds>> vault_load(std::string_view key) const;
  core::Status vault_forget(std::string_view key) const;
};

}  // namespace conversations
