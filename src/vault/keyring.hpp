#pragma once
// The credential store behind the vault, reduced to what the vault needs so a
// test can stand in for the desktop keyring. Errors are the store's own cause
// texts; the vault adds the operation's prefix.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vault {

class Keyring {
 public:
  virtual ~Keyring() = default;
  // Opens the item handle for `key` (the store connection must be usable).
  virtual core::Status open(std::string_view key) = 0;
  // The secret of the item for `key`; none when no item exists.
  virtual core::Result<std::optional<std::string>> read(std::string_view key) = 0;
  // Creates the item for `key` or replaces its secret.
  virtual core::Status write(std::string_view key, std::string_view secret) = 0;
  // Deletes the item for `key`; false when there was none.
  virtual core::Result<bool> erase(std::string_view key) = 0;
};

// Cause text shared by stores that find two items under one key.
inline constexpr const char* kAmbiguousItem =
    "more than one credential-store item matches this key";

}  // namespace vault
