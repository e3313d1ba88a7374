#pragma once
// The program's local JSON files in one directory that the caller passes in:
// coordinator.json (sign-in and the last chosen Cell route), roster.json (the
// last fetched roster) and agents.json (agents connected to by URL).
//
// Reads never fail: a missing, unreadable or unusable file is nothing stored;
// one that exists but cannot be used is reported once (local_files). Only
// regular files up to a cap per file are read, so call these off the UI
// thread. Every write replaces its file through a fresh temporary file and a
// rename, so an interrupted write leaves the old content readable.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cell_contract/cell_contract.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "store/my_agent.hpp"
#include "vault/vault.hpp"

namespace store {

using Dir = std::filesystem::path;

struct CachedCellRoute {
  cell_contract::CellDiscovery discovery;
  std::string selected_kind;
  std::string selected_base_url;
  std::string data_custody;
  std::string data_transit;
  bool direct = false;  // the route's bearer is a Cell-local session
  std::uint64_t refreshed_at = 0;
  bool operator==(const CachedCellRoute&) const = default;
};

struct CoordinatorSettings {
  std::string base_url;
  std::optional<std::string> email;
  std::optional<CachedCellRoute> cell_route;
  bool operator==(const CoordinatorSettings&) const = default;
};

struct RosterSnapshot {
  std::string global_base;
  std::uint64_t saved_at = 0;
  std::vector<store::MyAgent> agents;
  bool operator==(const RosterSnapshot&) const = default;
};

struct SavedAgent {
  std::string url;
  std::string name;
  bool operator==(const SavedAgent&) const = default;
};

// coordinator.json
std::optional<CoordinatorSettings> get_coordinator(const Dir& dir);
core::Status save_coordinator(const Dir& dir, const CoordinatorSettings& settings);
// Clears the roster first; a failure there leaves coordinator.json in place.
core::Status clear_coordinator(const Dir& dir);
// The files the store keeps in its directory.
inline constexpr std::string_view kFileNames[] = {"coordinator.json", "roster.json", "agents.json"};

// Deletes roster.json and coordinator.json, each whatever became of the other,
// and every temporary a killed write of them left, for sign-out, which
// removes what it can; one "path (cause)" per failure.
std::vector<std::string> clear_everything(const Dir& dir);
// Held across a read and the write that follows it, so two writers of
// coordinator.json in this process never lose each other's change. The
// functions above take it too; it may be taken again by the same thread.
std::unique_lock<std::recursive_mutex> lock_coordinator();

// roster.json: the snapshot only when its globalBase equals `base` byte for byte.
std::optional<RosterSnapshot> get_roster(const Dir& dir, std::string_view base);
core::Status save_roster(const Dir& dir, const RosterSnapshot& snapshot);
core::Status clear_roster(const Dir& dir);

// agents.json
std::vector<SavedAgent> load(const Dir& dir);
core::Status save_all(const Dir& dir, const std::vector<SavedAgent>& agents);
// Renames the first entry with the same URL in place, or appends.
core::Result<std::vector<SavedAgent>> upsert(const Dir& dir, const SavedAgent& agent);
// Drops every entry with this URL; writes the file even when none was dropped.
core::Result<std::vector<SavedAgent>> remove(const Dir& dir, std::string_view url);
// Keeps entries outside the prefixes, and entries under a prefix whose vault
// record holds a bearer token or client credentials. An entry whose vault
// lookup fails is kept: a keyring hiccup must not delete a saved agent.
std::vector<SavedAgent> prune_first_party(const Dir& dir, const std::vector<std::string>& prefixes);
// The same against a given vault (the one above uses the process's vault).
std::vector<SavedAgent> prune_first_party(const Dir& dir, const std::vector<std::string>& prefixes,
                                          vault::Vault& vault);

// JSON forms, in the files' key order.
core::Result<core::json::OrderedJson> to_json(const CoordinatorSettings& settings);
core::json::OrderedJson to_json(const RosterSnapshot& snapshot);
core::json::OrderedJson to_json(const std::vector<SavedAgent>& agents);

}  // namespace store
