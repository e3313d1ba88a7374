/*
 * Turns an agent URL into a registered session, or only into card information for a preview. The
 * card comes first because it decides the rest: which address speaks JSON-RPC and which kind of
 * credentials is needed. Each step leaves early on failure, and registering comes after all of
 * them.
 */
#include "conversations/agent_connect.hpp"

#include "conversations/agent_sessions.hpp"
#include "core/text.hpp"
#include "store/store.hpp"
#include "url/url.hpp"

namespace conversations {

bool is_agent_credential_key(std::string_view text) {
  auto parsed = url::parse(text);
  // Text that does not parse is simply not a key. The host is optional in the parsed form, so it
  // is tested for presence before it is tested for being empty.
  if (!parsed) return false;
  return (parsed->scheme == "http" || parsed->scheme == "https") && parsed->host &&
         !parsed->host->empty();
}

core::Result<a2a::AgentCardInfo> connect(app_state::AppState& state, std::string_view url,
                                         const a2a::Credentials& creds, bool remember,
                                         const core::Result<std::filesystem::path>& config_dir,
                                         const AgentOptions& options) {
  if (!is_agent_credential_key(url)) return core::Err(std::string(kEnterFullAddress));
  // The fetch carries no bearer token. The page's credentials come into play only once the card
  // has told which kind it wants.
  auto card = QTRY(a2a::fetch_agent_card_with_bearer(url, std::nullopt, options.card));
  // JSON-RPC is spoken to the card's JSON-RPC interface, wherever it lists it.
  card.url = QTRY(a2a::jsonrpc_url(card));
  a2a::AuthKind kind = card.auth_kind();
  a2a::AuthConfig auth = QTRY(a2a::resolve_auth(kind, creds));
  a2a::Connection connection = QTRY(a2a::Connection::create(card, auth, options.connection));

  // Remembering comes before registering, so a vault or file error returns while no session exists
  // yet. The vault is written before the list, so a failed save adds no entry.
  if (remember) {
    vault::StoredCreds stored;
    stored.bearer_token = core::text::non_empty(creds.bearer_token);
    stored.client_id = core::text::non_empty(creds.client_id);
    stored.client_secret = core::text::non_empty(creds.client_secret);
    // With nothing to store, credentials saved earlier for this URL stay.
    if (stored.bearer_token || stored.client_id || stored.client_secret)
      QTRY_VOID(options.vault_save(url, stored));
    if (!config_dir) return core::Err(config_dir.error());
    QTRY(store::upsert(*config_dir, store::SavedAgent{std::string(url), card.name}));
  }

  // The session is registered under the URL the page gave, not under card.url, which may now be a
  // different address. Later commands find it by that same text.
  auto session =
      state.register_session(std::string(url), std::move(connection), std::nullopt, std::nullopt);
  start_prewarm(std::move(session), options.prewarm_timeout);
  return a2a::AgentCardInfo{std::move(card), std::move(kind)};
}

core::Result<a2a::AgentCardInfo> preview_agent(std::string_view url, const AgentOptions& options) {
  auto card = QTRY(a2a::fetch_agent_card_with_bearer(url, std::nullopt, options.card));
  a2a::AuthKind kind = card.auth_kind();
  return a2a::AgentCardInfo{std::move(card), std::move(kind)};
}

}  // namespace conversations
