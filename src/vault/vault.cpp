/*
 * Keeps credentials in a keyring and moves entries out of the legacy file as their keys are used.
 * Save, load and forget each mark the call as waiting, take the process-wide lock, then work on
 * the keyring before the legacy file. That order means a failure part-way leaves a secret in both
 * places, not in neither. The functions in backend run the same operations on one shared Vault
 * over the desktop keyring.
 */
#include "vault/vault.hpp"

#include <mutex>
#include <string>

#include "vault/keyring_wait.hpp"
#include "vault/secret_service.hpp"

namespace vault {
namespace {

// One lock for every vault of the process: they may share the legacy file.
std::mutex& vault_lock() {
  static std::mutex m;
  return m;
}

}  // namespace

// The caller must hold vault_lock, as this reads the file and writes it back. An unusable file
// reads as empty, so it is left alone and the result is success.
core::Status Vault::drop_legacy(std::string_view key) {
  const auto dir = dir_();
  CredMap map = read_map(dir);
  auto it = map.find(std::string(key));
  if (it == map.end()) return {};
  map.erase(it);
  return write_map(dir, map);
}

core::Status Vault::save(std::string_view key, const StoredCreds& creds) {
  // Declared before the guard so that time spent waiting for the lock counts as waiting.
  KeyringCall waiting;
  std::lock_guard guard(vault_lock());
  // Serialised first, so a record that cannot be dumped fails before either store is changed.
  const std::string secret = QTRY(to_compact_json(creds));
  if (auto st = keyring_.open(key); !st) return core::Err("credential-vault entry: " + st.error());
  if (auto st = keyring_.write(key, secret); !st)
    return core::Err("credential-vault save: " + st.error());
  return drop_legacy(key);
}

core::Result<std::optional<StoredCreds>> Vault::load(std::string_view key) {
  KeyringCall waiting;
  std::lock_guard guard(vault_lock());
  if (auto st = keyring_.open(key); !st) return core::Err("credential-vault entry: " + st.error());
  auto stored = keyring_.read(key);
  if (!stored) return core::Err("credential-vault load: " + stored.error());
  // A keyring item wins over the legacy file; if it does not parse, load fails and does not fall
  // back to an older value.
  if (*stored) {
    auto creds = parse_creds(**stored);
    if (!creds) return core::ErrOf(std::move(creds).error());
    return std::optional<StoredCreds>(std::move(*creds));
  }

  const auto dir = dir_();
  CredMap map = read_map(dir);
  auto it = map.find(std::string(key));
  if (it == map.end()) return std::optional<StoredCreds>{};
  // Copied because erasing the entry below destroys the record that it points to.
  StoredCreds creds = it->second;
  const std::string secret = QTRY(to_compact_json(creds));
  if (auto st = keyring_.open(key); !st) return core::Err("credential-vault entry: " + st.error());
  if (auto st = keyring_.write(key, secret); !st)
    return core::Err("credential migration: " + st.error());
  // The entry goes once the keyring holds it. If the rewrite then fails, this load returns an
  // error, but the next one finds the keyring item.
  map.erase(it);
  QTRY_VOID(write_map(dir, map));
  return std::optional<StoredCreds>(std::move(creds));
}

core::Status Vault::forget(std::string_view key) {
  KeyringCall waiting;
  std::lock_guard guard(vault_lock());
  if (auto st = keyring_.open(key); !st) return core::Err("credential-vault entry: " + st.error());
  // A false answer, meaning no item existed, is not an error: the key may still be in the legacy
  // file and must be dropped there.
  if (auto gone = keyring_.erase(key); !gone)
    return core::Err("credential-vault forget: " + gone.error());
  return drop_legacy(key);
}

namespace backend {
namespace {

Vault& process_vault() {
  // The directory is given as a function, because vault_dir reads the environment on each call.
  static Vault vault(secret_service(), [] { return vault_dir(); });
  return vault;
}

}  // namespace

core::Status save(std::string_view key, const StoredCreds& creds) {
  return process_vault().save(key, creds);
}
core::Result<std::optional<StoredCreds>> load(std::string_view key) {
  return process_vault().load(key);
}
core::Status forget(std::string_view key) {
  return process_vault().forget(key);
}

}  // namespace backend
}  // namespace vault
