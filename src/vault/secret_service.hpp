#pragma once
// The desktop keyring over the freedesktop Secret Service (libsecret). Items
// carry exactly the attributes `service` = ai.corvane.quillon and
// `username` = the vault key.
#include "vault/keyring.hpp"

namespace vault {

class SecretServiceKeyring final : public Keyring {
 public:
  core::Status open(std::string_view key) override;
  core::Result<std::optional<std::string>> read(std::string_view key) override;
  core::Status write(std::string_view key, std::string_view secret) override;
  core::Result<bool> erase(std::string_view key) override;
};

// The process's keyring. Its connection is made at the first use; when that
// fails, every later use fails with the same cause until the program restarts.
Keyring& secret_service();

}  // namespace vault
