/*
 * Manages the list of remembered agents together with their stored credentials. Listing first
 * works out which address prefixes belong to the workspace and lets the store prune by them.
 * Loading and forgetting share one gate: the URL must be usable as a credential key and be in the
 * list before the vault is touched.
 */
#include "conversations/saved_agents.hpp"

#include "conversations/agent_connect.hpp"

namespace conversations {
namespace {

// Makes sure that appending "/a/" gives a single slash: "host//" becomes "host". Text made only of
// slashes becomes empty.
std::string without_closing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// The comparison is exact, so an address with a closing slash does not match an entry saved
// without it.
bool in_list(const std::vector<store::SavedAgent>& list, std::string_view url) {
  for (const auto& a : list)
    if (a.url == url) return true;
  return false;
}

}  // namespace

std::vector<std::string> first_party_prefixes(const std::filesystem::path& config_dir,
                                              std::string_view coordinator_base) {
  const std::string base = without_closing_slashes(coordinator_base);
  // The closing slash keeps the prefix to whole path segments: "<base>/a/" does not match
  // "<base>/about".
  std::vector<std::string> prefixes{base + "/a/", base + "/v1/cells/proxy/a/"};
  // Without readable settings or a cached route the two prefixes above are the whole list.
  if (auto settings = store::get_coordinator(config_dir); settings && settings->cell_route)
    prefixes.push_back(without_closing_slashes(settings->cell_route->selected_base_url) + "/a/");
  return prefixes;
}

std::vector<store::SavedAgent> list_saved_agents(const std::filesystem::path& config_dir,
                                                 std::string_view coordinator_base,
                                                 const AgentOptions& options) {
  auto prefixes = first_party_prefixes(config_dir, coordinator_base);
  if (options.vault) return store::prune_first_party(config_dir, prefixes, *options.vault);
  return store::prune_first_party(config_dir, prefixes);
}

core::Result<core::json::OrderedJson> load_saved_credentials(
    const std::filesystem::path& config_dir, std::string_view url, const AgentOptions& options) {
  if (!is_agent_credential_key(url) || !in_list(store::load(config_dir), url))
    return core::Err(std::string(kNotInSavedList));
  auto record = QTRY(options.vault_load(url));
  // A listed agent without a vault record is no error: empty credentials are turned into the
  // page's form. Only a failed vault read returns an error.
  return vault::page_credentials(record.value_or(vault::StoredCreds{}));
}

core::Result<std::vector<store::SavedAgent>> forget_agent(const std::filesystem::path& config_dir,
                                                          std::string_view url,
                                                          const AgentOptions& options) {
  // Forgetting the same URL twice fails the second time, because the entry is no longer in the
  // list.
  if (!is_agent_credential_key(url) || !in_list(store::load(config_dir), url))
    return core::Err(std::string(kNotInSavedList));
  // The entry goes only once its secret is gone: a forgotten agent whose
  // credentials stay in the keyring would be a secret the user cannot see.
  QTRY_VOID(options.vault_forget(url));
  return store::remove(config_dir, url);
}

}  // namespace conversations
