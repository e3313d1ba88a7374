#pragma once
// The legacy credential file `credentials.json`: a sorted map of vault key to
// record. The program only reads it and removes entries from it; a new value is
// never written there.
#include <filesystem>
#include <map>
#include <string>

#include "core/result.hpp"
#include "vault/stored_creds.hpp"

namespace secrets {

using CredMap = std::map<std::string, StoredCreds>;

// $XDG_CONFIG_HOME (any non-empty value, relative too) or $HOME/.config, joined
// with the application identifier; read from the environment on every call.
std::filesystem::path vault_dir();

// The file's entries; a missing, unreadable or unparsable file (including one
// that repeats a key) is an empty map and never an error.
CredMap read_map(const std::filesystem::path& dir);

// Rewrites the file with `map` (pretty layout, mode 0600, through a temporary
// file and a rename), or deletes it when the map is empty.
core::Status write_map(const std::filesystem::path& dir, const CredMap& map);

}  // namespace secrets
