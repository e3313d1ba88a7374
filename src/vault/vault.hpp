#pragma once
// The credential vault: small secret records under text keys, kept in the
// desktop keyring. Values still found only in the legacy `credentials.json`
// move to the keyring on their first load; the file only ever shrinks.
//
// Keys are used exactly as given. Nothing is cached between calls; calls of
// the whole process are serialised so two rewrites of the legacy file cannot
// lose each other's removals.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "vault/keyring.hpp"
#include "vault/legacy_file.hpp"
#include "vault/stored_creds.hpp"

namespace vault {

// A vault over a given keyring and legacy-file directory. The process's vault
// (below) uses the Secret Service and `vault_dir()`; tests bring their own.
class Vault {
 public:
  using DirFn = std::function<std::filesystem::path()>;
  Vault(Keyring& keyring, DirFn dir) : keyring_(keyring), dir_(std::move(dir)) {}

  core::Status save(std::string_view key, const StoredCreds& creds);
  core::Result<std::optional<StoredCreds>> load(std::string_view key);
  core::Status forget(std::string_view key);

 private:
  // Removes `key` from the legacy file when it holds it; never creates the file.
  core::Status drop_legacy(std::string_view key);

  Keyring& keyring_;
  DirFn dir_;
};

namespace backend {

core::Status save(std::string_view key, const StoredCreds& creds);
core::Result<std::optional<StoredCreds>> load(std::string_view key);
core::Status forget(std::string_view key);

// The legacy file of the process's vault, in the directory the environment names now.
std::filesystem::path config_dir();
CredMap read_map();
core::Status write_map(const CredMap& map);

}  // namespace backend
}  // namespace vault
