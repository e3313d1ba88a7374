/*
 * Signs a user in to the coordinator and records the outcome in the vault and the store. Two ways
 * lead to a session token: sign_in opens a browser and captures the code on a loopback port within
 * one call, while begin_mobile_login leaves a verifier in the vault for a later
 * complete_mobile_sign_in. Both trade code and verifier through exchange_app_code, and their
 * callers finish in complete_sign_in. There the previous identity is retired first, because its
 * base and Cell route are read from the settings that are about to be overwritten.
 */
#include "coordinator/sign_in.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "coordinator/base.hpp"
#include "coordinator/http.hpp"
#include "coordinator/resolve.hpp"
#include "coordinator/tenant.hpp"
#include "coordinator/urls.hpp"
#include "core/encoding.hpp"
#include "core/text.hpp"
#include "local_files/local_files.hpp"
#include "net/status_text.hpp"
#include "paths/paths.hpp"
#include "store/store.hpp"
#include "url/url.hpp"
#include "vault/vault.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the browser
// inherits this process's environment, such as its display settings.
extern char** environ;

namespace coordinator {
namespace {

// The 16 bytes of a random version-4 UUID.
std::string uuid_v4_bytes() {
  std::string b = core::encoding::random_bytes(16);
  // Byte 6 gets the version 4 in its high half and byte 8 the variant bits 10 at its top: 0xFF
  // becomes 0x4F and 0xBF. The casts avoid sign extension, since plain char may be signed.
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40);
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80);
  return b;
}

// A missing or non-string email is not an error; the sign-in simply has no address to show.
std::optional<std::string> email_of(const core::json::Node& me_answer) {
  const core::json::Node* email = me_answer.find("email");
  if (email && email->kind == core::json::Node::Kind::String) return email->text;
  return std::nullopt;
}

// A directory given in the context wins over the default one. base_of makes the same choice, so
// settings are read and written in one place.
core::Result<std::filesystem::path> config_dir_of(const SignInContext& context) {
  if (context.config_dir) return *context.config_dir;
  return paths::config_dir();
}

core::Result<std::string> base_of(const SignInContext& context) {
  if (context.config_dir) return coordinator_base(*context.config_dir);
  return coordinator_base();
}

// The steps both ways share once a session token is in hand.
core::Result<core::json::OrderedJson> complete_sign_in(const SignInContext& context,
                                                       const std::string& base,
                                                       const SignedIn& signed_in) {
  // A failure here stops the sign-in before the new token is stored. When the base is unchanged
  // the old global token is left in place, and the save on the next line replaces it.
  QTRY_VOID(retire_previous_tenant_identity(context, base));
  QTRY_VOID(save_session(base, signed_in.token));
  auto dir = QTRY(config_dir_of(context));
  // Starts from empty settings rather than the stored ones, so the previous identity's cached Cell
  // route is not carried over.
  store::CoordinatorSettings settings;
  settings.base_url = base;
  settings.email = signed_in.email;
  QTRY_VOID(store::save_coordinator(dir, settings));
  std::optional<CellRouteStatus> cell;
  // By now the session is saved, so a tenant that cannot be resolved does not fail the sign-in;
  // the record just reports a null cell.
  if (auto tenant = resolve_tenant_session(dir, base, signed_in.token); tenant.ok())
    cell = tenant->route;
  return with_notices(status_record(base, signed_in.email, true, fetch_auth_providers(base), cell));
}

}  // namespace

std::string pkce_challenge(std::string_view verifier) {
  // Hashes the verifier in its encoded text form, the same text that is later sent to the
  // exchange; hashing the raw bytes instead would make the two disagree.
  return core::encoding::base64url_encode(core::encoding::sha256(verifier));
}

Pkce new_pkce() {
  Pkce p;
  // Two UUIDs give 32 bytes with 244 random bits, 122 from each. They encode to 43 base64url
  // characters before any padding, the shortest verifier PKCE allows.
  p.verifier = core::encoding::base64url_encode(uuid_v4_bytes() + uuid_v4_bytes());
  p.challenge = pkce_challenge(p.verifier);
  return p;
}

core::Result<std::string> login_url(std::string_view base, std::string_view provider,
                                    std::string_view redirect, std::string_view challenge) {
  std::string name(core::text::trim(provider));
  // Only ASCII letters are lowered, independent of the locale, so " Google " is accepted as
  // google.
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The path is picked from fixed strings, so the provider text given by the caller does not end
  // up in the URL.
  std::string_view path;
  if (name == "google")
    path = "/auth/google/login";
  else if (name == "apple")
    path = "/auth/apple/login";
  else if (name == "email")
    path = "/auth/email";
  else
    return core::Err("unsupported sign-in provider");
  // The base and path are joined as plain text, so the base should not end in a slash, or the path
  // would start with two.
  auto parsed = url::parse(std::string(base) + std::string(path));
  if (!parsed.ok()) return core::Err("bad coordinator url: " + parsed.error());
  url::Url u = std::move(*parsed);
  u.append_query_pair("redirect", redirect);
  // Only the challenge goes into the page address; the verifier is held back until the exchange,
  // where it proves that the same client began the sign-in.
  u.append_query_pair("code_challenge", challenge);
  u.append_query_pair("code_challenge_method", "S256");
  return u.href();
}

core::Status open_browser(const std::string& url) {
  // argv needs writable char pointers, hence the local copies. No shell is involved, so the URL
  // arrives as one argument whatever characters it holds.
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  // posix_spawnp returns the error number instead of setting errno. Success means that the program
  // was started, not that a page was shown.
  if (rc != 0) return core::Err("open browser: " + std::string(std::strerror(rc)));
  // Not waited for by the caller; reaped here so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return {};
}

core::Result<std::string> exchange_app_code(std::string_view base, std::string_view code,
                                            std::string_view verifier, std::string_view redirect) {
  // `redirect` must be the text that login_url was given: sign_in passes its loopback address,
  // complete_mobile_sign_in passes kDeepLinkRedirect.
  nlohmann::json body = {{"code", code},
                         {"code_verifier", verifier},
                         {"device_label", "linux"},
                         {"redirect_uri", redirect},
                         {"surface", "client"}};
  auto request = net::Request::post(join_base(base, "/auth/app/token"));
  request.json(body.dump());
  auto response = http().send(request);
  if (!response.ok()) return core::Err("exchange sign-in code: " + response.error());
  if (!response->success())
    return core::Err("sign-in code exchange returned " + net::status_text(response->status));
  auto parsed = core::json::parse(response->body);
  if (!parsed.ok()) return core::Err(parsed.error());
  const core::json::Node* session = parsed->find("session");
  // A success status is not enough: the value must be a string that starts with
  // kSessionTokenPrefix, or it would be saved as a session. A text shorter than the prefix
  // compares unequal and is refused as well.
  if (!session || session->kind != core::json::Node::Kind::String ||
      session->text.compare(0, kSessionTokenPrefix.size(), kSessionTokenPrefix) != 0)
    return core::Err("sign-in exchange returned no valid session");
  return session->text;
}

core::Result<SignedIn> sign_in(std::string_view base, std::string_view provider,
                               const CaptureOptions& capture, const BrowserOpener& opener) {
  // Bound first because the redirect needs the actual port, and because the callback must find a
  // listener as soon as the browser opens.
  auto listener = QTRY(LoopbackListener::bind());
  std::string redirect = "http://127.0.0.1:" + std::to_string(listener.port()) + "/cb";
  Pkce pkce = new_pkce();
  // This also rejects an unsupported provider, before the vault is written to or a browser opens.
  auto page = QTRY(login_url(base, provider, redirect, pkce.challenge));
  // A browser that says "Signed in" must not be followed by a session that
  // cannot be kept.
  QTRY_VOID(check_vault_can_save());
  // An opener passed by the caller replaces xdg-open. If opening fails, the function returns
  // without waiting for a callback.
  QTRY_VOID(opener ? opener(page) : open_browser(page));
  auto code = QTRY(capture_callback(std::move(listener), capture));
  SignedIn out;
  out.token = QTRY(exchange_app_code(base, code, pkce.verifier, redirect));
  // The loopback way goes on without an address when the identity is unknown.
  if (auto identity = me(base, out.token); identity.ok()) out.email = email_of(*identity);
  return out;
}

// Finds out by a real write: an empty record is saved under a key of its own and removed again. A
// failed removal is ignored, since the save has already answered the question.
core::Status check_vault_can_save() {
  const std::string key(kVaultCheckKey);
  if (auto saved = vault::backend::save(key, vault::StoredCreds{}); !saved)
    return core::Err(std::string(kVaultCannotSave) + " (" + saved.error() + ")");
  (void)vault::backend::forget(key);
  return {};
}

core::Result<std::string> begin_mobile_login(std::string_view base, std::string_view provider) {
  Pkce pkce = new_pkce();
  vault::StoredCreds pending;
  // The verifier travels in the client_secret field, and issued_at lets fresh_pending_verifier
  // judge its age. There is one key per base, so a second start replaces the first and only the
  // latest can be completed.
  pending.client_secret = pkce.verifier;
  pending.issued_at = now_epoch();
  QTRY_VOID(vault::backend::save(pkce_key(base), pending));
  return login_url(base, provider, kDeepLinkRedirect, pkce.challenge);
}

std::optional<std::string> fresh_pending_verifier(const std::optional<vault::StoredCreds>& record,
                                                  std::uint64_t now) {
  if (!record || !record->issued_at) return std::nullopt;
  std::uint64_t issued = *record->issued_at;
  // Allows for a clock that was set back a little after the record was saved; a time further ahead
  // than the allowance is refused.
  if (issued > now + kPendingVerifierFutureSeconds) return std::nullopt;
  // Guards the unsigned subtraction: with issued 105 and now 100, if the allowance above lets it
  // through, the age is 0 rather than a wrapped huge number. An age exactly at the limit is still
  // accepted.
  std::uint64_t age = now > issued ? now - issued : 0;
  if (age > kPendingVerifierSeconds) return std::nullopt;
  if (!record->client_secret || record->client_secret->empty()) return std::nullopt;
  return record->client_secret;
}

void forget_pending_sign_in(std::string_view base) {
  (void)vault::backend::forget(pkce_key(base));
}

core::Result<SignedIn> complete_mobile_sign_in(std::string_view base,
                                               std::optional<std::string_view> code) {
  std::string trimmed = code ? std::string(core::text::trim(*code)) : std::string();
  // A missing code has become "" and fails here like a malformed one. This comes before the vault
  // is read, so a stray callback does not use up the pending sign-in.
  if (trimmed.size() < kMinCodeBytes ||
      trimmed.compare(0, kAuthCodePrefix.size(), kAuthCodePrefix) != 0)
    return core::Err("invalid sign-in callback");
  // A vault error returns at once and leaves the record alone; only a record that was read and
  // found absent, stale or empty goes on to the cleanup below.
  auto record = QTRY(vault::backend::load(pkce_key(base)));
  auto verifier = fresh_pending_verifier(record, now_epoch());
  if (!verifier) {
    forget_pending_sign_in(base);
    return core::Err(std::string(kSignInExpired));
  }
  SignedIn out;
  // If the exchange fails, this returns with the pending record still stored; it is forgotten only
  // once a session token has been obtained.
  out.token = QTRY(exchange_app_code(base, trimmed, *verifier, kDeepLinkRedirect));
  forget_pending_sign_in(base);
  // Stricter than sign_in: an unknown identity fails the call. The pending record is already gone
  // and the token is not saved, so the user has to start again.
  auto identity = QTRY(me(base, out.token));
  out.email = email_of(identity);
  return out;
}

std::optional<AuthProviders> read_auth_providers(std::string_view body) {
  // The strict reader refuses a deep answer before anything recurses into it.
  auto value = core::json::parse(body);
  if (!value) return std::nullopt;
  using Kind = core::json::Node::Kind;
  AuthProviders p;
  if (value->kind == Kind::Object) {
    // Each key is paired with the field it fills. One missing or non-boolean value rejects the
    // whole answer, so a partly filled record is not returned.
    for (auto [key, field] : {std::pair{"google", &p.google}, std::pair{"apple", &p.apple},
                              std::pair{"email", &p.email}}) {
      const core::json::Node* it = value->find(key);
      if (!it || it->kind != Kind::Bool) return std::nullopt;
      *field = it->boolean;
    }
    return p;
  }
  const auto& items = value->items;
  // The array form goes by position: [true, false, true] means google and email but not apple. Any
  // other length or item kind is refused.
  if (value->kind == Kind::Array && items.size() == 3 && items[0].kind == Kind::Bool &&
      items[1].kind == Kind::Bool && items[2].kind == Kind::Bool) {
    p.google = items[0].boolean;
    p.apple = items[1].boolean;
    p.email = items[2].boolean;
    return p;
  }
  return std::nullopt;
}

// Reports no errors: a failed request, a non-success status and an unreadable body all give the
// default record, so a finished sign-in is not lost over this lookup.
AuthProviders fetch_auth_providers(std::string_view base) {
  auto response = send(net::Request::get(join_base(base, "/auth/providers")));
  if (!response.ok() || !response->success()) return {};
  return read_auth_providers(response->body).value_or(AuthProviders{});
}

core::json::OrderedJson to_json(const AuthProviders& providers) {
  core::json::OrderedJson out = core::json::OrderedJson::object();
  out["google"] = providers.google;
  out["apple"] = providers.apple;
  out["email"] = providers.email;
  return out;
}

core::Status retire_previous_tenant_identity(const SignInContext& context,
                                             std::string_view new_base) {
  auto dir = QTRY(config_dir_of(context));
  // Missing settings are replaced by defaults, so there is still a base under which to look for an
  // old session.
  store::CoordinatorSettings settings =
      store::get_coordinator(dir).value_or(store::CoordinatorSettings{});
  std::string old_base = normalize_base(settings.base_url);
  if (auto token = load_session(old_base)) {
    auto cached = load_cached_tenant_session(old_base, *token, dir);
    // Only a direct route has a bearer of its own; for any other the bearer is the global token,
    // which is not a Cell session to revoke. This must come before the cleanup below, which
    // removes the token from the vault.
    if (cached && cached->route.direct) revoke_cell_session(cached->base, cached->bearer);
  }
  clear_cached_cell_session(old_base, settings);
  // A failure stops the sign-in, so the previous user's saved agents are not left to appear under
  // the new identity.
  QTRY_VOID(store::clear_roster(dir));
  if (context.forget_verified_roster) context.forget_verified_roster();
  // With an unchanged base both identities share one key, which the following save_session
  // overwrites. Only a move to another base would leave the old token behind.
  if (old_base != new_base) (void)vault::backend::forget(global_session_key(old_base));
  return {};
}

core::json::OrderedJson with_notices(core::json::OrderedJson record) {
  // Called with a finished record, so notices queued by the earlier steps can be included. The key
  // is left out when there are none.
  auto notices = local_files::take_notices();
  if (!notices.empty()) record["notices"] = std::move(notices);
  return record;
}

core::json::OrderedJson status_record(std::string_view base,
                                      const std::optional<std::string>& email, bool signed_in,
                                      const AuthProviders& providers,
                                      const std::optional<CellRouteStatus>& cell) {
  core::json::OrderedJson out = core::json::OrderedJson::object();
  out["baseUrl"] = std::string(base);
  // An unknown email and a missing cell are written as null, so readers find the same keys in
  // every record.
  out["email"] = email ? core::json::OrderedJson(*email) : core::json::OrderedJson(nullptr);
  out["signedIn"] = signed_in;
  out["providers"] = to_json(providers);
  out["cell"] = cell ? to_json(*cell) : core::json::OrderedJson(nullptr);
  out["isMobile"] = false;
  return out;
}

core::Result<core::json::OrderedJson> coordinator_sign_in(std::string_view provider,
                                                          std::optional<std::string_view> base_url,
                                                          const SignInContext& context) {
  std::string base = normalize_base(base_url);
  // The stored session and settings are not touched until a token is in hand, so an abandoned
  // browser page leaves the earlier identity signed in.
  auto signed_in = QTRY(sign_in(base, provider, context.capture, context.open_browser));
  return complete_sign_in(context, base, signed_in);
}

core::Result<core::json::OrderedJson> google_sign_in(std::optional<std::string_view> base_url,
                                                     const SignInContext& context) {
  return coordinator_sign_in("google", base_url, context);
}

core::Result<core::json::OrderedJson> mobile_login_url(std::string_view provider,
                                                       const SignInContext& context) {
  // The base comes from the settings here and again in coordinator_complete_sign_in. If it changes
  // in between, pkce_key gives a different key and the pending verifier is not found.
  auto base = QTRY(base_of(context));
  auto page = QTRY(begin_mobile_login(base, provider));
  return core::json::OrderedJson(page);
}

core::Result<core::json::OrderedJson> coordinator_complete_sign_in(
    std::optional<std::string_view> code, const SignInContext& context) {
  auto base = QTRY(base_of(context));
  auto signed_in = QTRY(complete_mobile_sign_in(base, code));
  return complete_sign_in(context, base, signed_in);
}

}  // namespace coordinator
