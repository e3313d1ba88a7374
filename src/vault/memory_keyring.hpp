#pragma once
// A keyring held in memory, for tests: it can be told to fail any step or to
// hold two items under one key, the faults a desktop keyring can show.
#include <map>
#include <optional>
#include <set>
#include <string>

#include "vault/keyring.hpp"

namespace vault {

class MemoryKeyring final : public Keyring {
 public:
  std::map<std::string, std::string> items;
  std::set<std::string> duplicated;  // keys that match two items
  std::optional<std::string> fail_open, fail_read, fail_write, fail_erase;
  int writes = 0;

  core::Status open(std::string_view) override {
    if (fail_open) return core::Err(*fail_open);
    return {};
  }
  core::Result<std::optional<std::string>> read(std::string_view key) override {
    if (fail_read) return core::Err(*fail_read);
    if (duplicated.count(std::string(key))) return core::Err(kAmbiguousItem);
    auto it = items.find(std::string(key));
    if (it == items.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  core::Status write(std::string_view key, std::string_view secret) override {
    if (fail_write) return core::Err(*fail_write);
    if (duplicated.count(std::string(key))) return core::Err(kAmbiguousItem);
    ++writes;
    items[std::string(key)] = std::string(secret);
    return {};
  }
  core::Result<bool> erase(std::string_view key) override {
    if (fail_erase) return core::Err(*fail_erase);
    if (duplicated.count(std::string(key))) return core::Err(kAmbiguousItem);
    return items.erase(std::string(key)) > 0;
  }
};

}  // namespace vault
