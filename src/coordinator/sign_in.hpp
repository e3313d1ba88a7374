#pragma once
// Browser sign-in to the coordinator with an authorisation code protected by
// PKCE (S256). The code comes back either to a loopback listener on
// 127.0.0.1 within the one command call, or as a "quillon://auth" deep link
// that the page hands to `coordinator_complete_sign_in`; then both ways store
// the global session and answer the status record.
//
// Neither the code nor the verifier nor the session ever goes to a log.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "coordinator/loopback.hpp"
#include "coordinator/sessions.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "vault/stored_creds.hpp"

namespace coordinator {

// Session tokens issued by the code exchange begin with this.
inline constexpr std::string_view kSessionTokenPrefix = "cvs1_";
inline constexpr std::string_view kDeepLinkRedirect = "quillon://auth";
inline constexpr std::uint64_t kPendingVerifierSeconds = 1800;
inline constexpr std::uint64_t kPendingVerifierFutureSeconds = 60;
inline constexpr std::string_view kSignInExpired =
    "This sign-in expired or was not started here. Start sign-in again.";

// The vault key a sign-in saves to and removes again to learn, before the
// browser opens, that the session it is about to receive can be kept.
inline constexpr std::string_view kVaultCheckKey = "coordinator-vault-check";
inline constexpr std::string_view kVaultCannotSave =
    "Signing in needs the desktop keyring to keep the session, and it cannot store anything "
    "now. Start or unlock the keyring, then sign in again.";

struct Pkce {
  std::string verifier;   // 43 characters of unpadded Base64url
  std::string challenge;  // unpadded Base64url of SHA-256 over the verifier text
};

// The verifier is the bytes of two random version-4 UUIDs.
Pkce new_pkce();
// The S256 challenge of a verifier.
std::string pkce_challenge(std::string_view verifier);

// The coordinator's sign-in page for `provider` (google, apple or email,
// white space and case ignored) with the redirect and challenge in its query.
core::Result<std::string> login_url(std::string_view base, std::string_view provider,
                                    std::string_view redirect, std::string_view challenge);

// Starts `xdg-open url` without a shell and without waiting for it.
core::Status open_browser(const std::string& url);

// POST <base>/auth/app/token; the new global session token.
core::Result<std::string> exchange_app_code(std::string_view base, std::string_view code,
                                            std::string_view verifier, std::string_view redirect);

struct SignedIn {
  std::string token;  // never logged
  std::optional<std::string> email;
};

// How the loopback way opens the browser; `open_browser` when empty.
using BrowserOpener = std::function<core::Status(const std::string& url)>;

// The whole loopback way: listener, browser, callback, exchange, identity.
core::Result<SignedIn> sign_in(std::string_view base, std::string_view provider,
                               const CaptureOptions& capture = {},
                               const BrowserOpener& opener = {});

// Saves and removes a record under `kVaultCheckKey`; `kVaultCannotSave` and
// the vault's cause when the save fails.
core::Status check_vault_can_save();

// The deep-link way, first half: stores the pending verifier and answers
// the sign-in page URL.
core::Result<std::string> begin_mobile_login(std::string_view base, std::string_view provider);

// The pending verifier when the record is recent enough to use.
std::optional<std::string> fresh_pending_verifier(const std::optional<vault::StoredCreds>& record,
                                                  std::uint64_t now);

// Removes the pending verifier of `base`; errors are dropped.
void forget_pending_sign_in(std::string_view base);

// The deep-link way, second half.
core::Result<SignedIn> complete_mobile_sign_in(std::string_view base,
                                               std::optional<std::string_view> code);

struct AuthProviders {
  bool google = true;
  bool apple = false;
  bool email = false;
  bool operator==(const AuthProviders&) const = default;
};
// An object with the three booleans (other keys ignored) or an array of
// three booleans in the order google, apple, email.
std::optional<AuthProviders> read_auth_providers(std::string_view body);
// GET <base>/auth/providers; the defaults when that cannot be read.
AuthProviders fetch_auth_providers(std::string_view base);
core::json::OrderedJson to_json(const AuthProviders& providers);

// What the sign-in commands need from the rest of the program.
struct SignInContext {
  // The application's configuration directory when empty.
  std::optional<std::filesystem::path> config_dir;
  // Drops the verified roster kept in memory by the roster module.
  std::function<void()> forget_verified_roster;
  CaptureOptions capture;
  BrowserOpener open_browser;
};

// Removes what belonged to the identity signed in before a new sign-in to
// `new_base`: its Cell-local session, roster, and a global session kept for
// another base.
core::Status retire_previous_tenant_identity(const SignInContext& context,
                                             std::string_view new_base);

// The status record in its fixed key order: baseUrl, email, signedIn,
// providers, cell, isMobile.
core::json::OrderedJson status_record(std::string_view base,
                                      const std::optional<std::string>& email, bool signed_in,
                                      const AuthProviders& providers,
                                      const std::optional<CellRouteStatus>& cell);

// The record with a last key `notices` (texts) when files were found that
// cannot be used or were removed since the page was last told; each notice is
// given once.
core::json::OrderedJson with_notices(core::json::OrderedJson record);

// The command bodies; each answers the status record, except
// `mobile_login_url`, which answers the sign-in page URL as a JSON string.
core::Result<core::json::OrderedJson> coordinator_sign_in(std::string_view provider,
                                                          std::optional<std::string_view> base_url,
                                                          const SignInContext& context = {});
core::Result<core::json::OrderedJson> google_sign_in(std::optional<std::string_view> base_url,
                                                     const SignInContext& context = {});
core::Result<core::json::OrderedJson> mobile_login_url(std::string_view provider,
                                                       const SignInContext& context = {});
core::Result<core::json::OrderedJson> coordinator_complete_sign_in(
    std::optional<std::string_view> code, const SignInContext& context = {});

}  // namespace coordinator
