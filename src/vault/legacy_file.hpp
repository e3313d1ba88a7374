#pragma once
// The legacy credential file `credentials.json`: a sorted map of vault key to
// record. The program only reads it and removes entries from it; a new value is
// never written there.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "vault/stored_creds.hpp"

namespace vault {

using CredMap = std::map<std::string, StoredCreds>;

// $XDG_CONFIG_HOME (any non-empty value, relative too) or $HOME/.config, joined
// with the application identifier; read from the environment on every call.
std::filesystem::path vault_dir();

// The file's name in `vault_dir()`.
inline constexpr std::string_view kLegacyFileName = "credentials.json";

// The most the file may hold (it only ever shrinks from what older builds wrote).
inline constexpr std::size_t kLegacyFileCap = std::size_t{1} << 20;  // 1 MiB

// The file's entries; a missing, unreadable or unparsable file (including one
// that repeats a key) is an empty map and never an error. A file that exists
// but cannot be used is reported once and left as it is.
CredMap read_map(const std::filesystem::path& dir);

// The same, but a file that exists and cannot be used is an error giving the
// reason (a missing file is an empty map).
core::Result<CredMap> read_map_checked(const std::filesystem::path& dir);

// Rewrites the file with `map` (pretty layout, mode 0600, through a fresh
// temporary file and a rename), or deletes it when the map is empty.
core::Status write_map(const std::filesystem::path& dir, const CredMap& map);

// For sign-out, which exists to remove secrets: removes `keys` from the file,
// and removes a file that cannot be read at all, since nobody can tell which
// tokens it still holds. Answers why such a file was removed (none when it
// could be read or was missing); an error when it could not be rewritten or
// removed.
core::Result<std::optional<std::string>> purge(const std::filesystem::path& dir,
                                               const std::vector<std::string>& keys);

}  // namespace vault
