/*
 * Keeps the list of saved agents in one JSON file. Reading turns the file into a vector; a change
 * loads that vector, edits it in memory and writes the whole list back. One process-wide lock
 * spans the load and the save after it, so two threads cannot overwrite each other's change.
 * Pruning asks a vault lookup for credentials and rewrites the file only when an entry was
 * dropped.
 */
#include "store/files.hpp"
#include "store/store.hpp"
#include "vault/vault.hpp"

namespace store {
namespace {

using core::json::Node;
using core::json::OrderedJson;
using core::json::Record;

constexpr const char* kAgentsFile = "agents.json";

// Every read-modify-write of agents.json in this process runs under this lock.
std::recursive_mutex& agents_mutex() {
  // Recursive because upsert, remove and prune hold it while calling load and save_all, which lock
  // it again.
  static std::recursive_mutex m;
  return m;
}

// One row that is not a record with a string url and name fails the whole list, which load then
// turns into an empty one.
core::Result<std::vector<SavedAgent>> read_agents(const Node& node) {
  std::vector<SavedAgent> out;
  for (const Node& row : *QTRY(core::json::as_list(node))) {
    auto r = QTRY(Record::of(row, "struct SavedAgent"));
    SavedAgent agent;
    agent.url = QTRY(r.string("url"));
    agent.name = QTRY(r.string("name"));
    out.push_back(std::move(agent));
  }
  return out;
}

bool starts_with_any(std::string_view url, const std::vector<std::string>& prefixes) {
  for (const auto& p : prefixes)
    if (url.starts_with(p)) return true;
  return false;
}

}  // namespace

OrderedJson to_json(const std::vector<SavedAgent>& agents) {
  OrderedJson out = OrderedJson::array();
  for (const auto& a : agents) {
    OrderedJson row = OrderedJson::object();
    row["url"] = a.url;
    row["name"] = a.name;
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<SavedAgent> load(const Dir& dir) {
  std::lock_guard guard(agents_mutex());
  return files::read_record(dir / kAgentsFile, files::kAgentsCap, read_agents)
      .value_or(std::vector<SavedAgent>{});
}

core::Status save_all(const Dir& dir, const std::vector<SavedAgent>& agents) {
  std::lock_guard guard(agents_mutex());
  auto bytes = QTRY(files::dump(to_json(agents), true));
  return files::write(dir, kAgentsFile, bytes);
}

core::Result<std::vector<SavedAgent>> upsert(const Dir& dir, const SavedAgent& agent) {
  std::lock_guard guard(agents_mutex());
  auto list = load(dir);
  bool found = false;
  for (auto& entry : list) {
    if (entry.url == agent.url) {
      entry.name = agent.name;
      found = true;
      break;
    }
  }
  if (!found) list.push_back(agent);
  QTRY_VOID(save_all(dir, list));
  return list;
}

core::Result<std::vector<SavedAgent>> remove(const Dir& dir, std::string_view url) {
  std::lock_guard guard(agents_mutex());
  auto list = load(dir);
  std::erase_if(list, [&](const SavedAgent& a) { return a.url == url; });
  QTRY_VOID(save_all(dir, list));
  return list;
}

namespace {

// The lock is held across the vault lookups too, so a lookup must not wait for another thread that
// needs this list.
template <class Lookup>
std::vector<SavedAgent> prune(const Dir& dir, const std::vector<std::string>& prefixes,
                              Lookup lookup) {
  std::lock_guard guard(agents_mutex());
  auto list = load(dir);
  std::vector<SavedAgent> kept;
  for (auto& entry : list) {
    bool keep = true;
    if (starts_with_any(entry.url, prefixes)) {
      auto creds = lookup(entry.url);
      if (creds) {
        // No vault record, or one with none of these three fields set, drops the entry; any one of
        // them is enough to keep it.
        const auto& c = *creds;
        keep = c && (c->bearer_token || c->client_id || c->client_secret);
      }
      // A failed lookup keeps the entry (see the header).
    }
    if (keep) kept.push_back(std::move(entry));
  }
  // Moving entries out leaves the size of list unchanged, so the sizes still tell whether anything
  // was dropped: 3 loaded and 2 kept writes, 3 and 3 does not. A failed save is ignored and the
  // caller still gets the shortened list.
  if (kept.size() < list.size()) (void)save_all(dir, kept);
  return kept;
}

}  // namespace

std::vector<SavedAgent> prune_first_party(const Dir& dir,
                                          const std::vector<std::string>& prefixes) {
  return prune(dir, prefixes, [](const std::string& key) { return vault::backend::load(key); });
}

std::vector<SavedAgent> prune_first_party(const Dir& dir, const std::vector<std::string>& prefixes,
                                          vault::Vault& vault) {
  return prune(dir, prefixes, [&](const std::string& key) { return vault.load(key); });
}

}  // namespace store
