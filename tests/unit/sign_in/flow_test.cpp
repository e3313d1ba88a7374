// Both sign-in ways end to end against the fake coordinator and the real
// keyring; a path-shim `xdg-open` plays the browser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "../coordinator/fixture.hpp"
#include "coordinator/http.hpp"
#include "coordinator/sessions.hpp"
#include "coordinator/sign_in.hpp"
#include "store/store.hpp"
#include "vault/vault.hpp"

namespace {

using fixture::J;

// First hits /cb/ (not a result), then /cb with a state part and the code.
constexpr const char* kBrowserShim = R"(#!/usr/bin/env node
const fs = require('fs');
fs.writeFileSync(process.env.SIGNIN_SHIM_LOG, JSON.stringify(process.argv.slice(2)));
const redirect = new URL(process.argv[2]).searchParams.get('redirect');
(async () => {
  try { await fetch(redirect + '/?code=cvc_flowcode'); } catch (e) {}
  await fetch(redirect + '?state=s&code=cvc_flowcode');
})();
)";

// Gives each test a scripted coordinator, a context that points at the test's own config
// directory, and helpers for the browser shim. Sessions and pending verifiers live in the keyring
// under keys made from base_.
class SignInFlow : public fixture::KeyringTest {
 protected:
  void SetUp() override {
    KeyringTest::SetUp();
    // A skip in the base SetUp returns just from that function, so it has to be checked again
    // here; gtest still runs TearDown after a skip, hence the same check there.
    if (IsSkipped()) return;
    coordinator::Timeouts t;
    t.request = std::chrono::milliseconds(3000);
    coordinator::set_timeouts(t);
    // The peer is shared between tests, and request_body takes the first match, so requests left
    // from an earlier test would be read as this one's.
    peer().reset();
    base_ = peer().base();
    // These are the answers of a sign-in that succeeds. Tests that need a failure script it on top
    // without a reset, so for the same method and path the later rule has to win.
    peer().script(
        {{"rules",
          {{{"method", "POST"}, {"path", "/auth/app/token"}, {"body", {{"session", "cvs1_flow"}}}},
           {{"method", "GET"}, {"path", "/me"}, {"body", {{"email", "ada@example.com"}}}},
           {{"method", "GET"},
            {"path", "/auth/providers"},
            {"body", {{"google", true}, {"apple", true}, {"email", false}}}}}}});
    context_.config_dir = dir_;
    // Counts the calls, so a test can tell a sign-in that dropped the verified roster once from
    // one that failed before doing so.
    context_.forget_verified_roster = [this] { ++roster_forgotten_; };
  }
  void TearDown() override {
    if (IsSkipped()) return;
    (void)vault::backend::forget(coordinator::global_session_key(base_));
    (void)vault::backend::forget(coordinator::pkce_key(base_));
  }
  static fixture::Peer& peer() { return fixture::Peer::coordinator(); }

  // Call this before the sign-in starts and restore_path() right after it, because PATH belongs to
  // the whole process.
  void install_browser_shim() {
    auto bin = tmp_.path / "bin";
    write_file(bin / "xdg-open", kBrowserShim);
    ::chmod((bin / "xdg-open").c_str(), 0755);
    shim_log_ = tmp_.path / "opened.json";
    setenv("SIGNIN_SHIM_LOG", shim_log_.c_str(), 1);
    // The value is copied into a string because the setenv below may invalidate the pointer that
    // getenv returned.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The shim's directory goes first so that its xdg-open is found before a system one; the old
    // path stays behind it because the script's env line still has to find node.
    setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
  }
  void restore_path() { setenv("PATH", old_path_.c_str(), 1); }

  // The stored coordinator, as a previous sign-in left it.
  void store_settings(const std::string& base_url) {
    store::CoordinatorSettings s;
    s.base_url = base_url;
    ASSERT_TRUE(store::save_coordinator(dir_, s).ok());
  }

  // Returns the parsed body of the first matching request, or a JSON null when none was recorded.
  J request_body(const std::string& method, const std::string& path) {
    for (const auto& r : peer().requests())
      if (r["method"] == method && r["path"] == path) return J::parse(r["body"].get<std::string>());
    return nullptr;
  }

  std::string base_;
  coordinator::SignInContext context_;
  int roster_forgotten_ = 0;
  std::filesystem::path shim_log_;
  std::string old_path_;
};

TEST_F(SignInFlow, LoopbackWayThroughTheBrowserShim) {
  const std::string old_base = "https://old.coordinator.example";
  // A session under another base gives the sign-in something to clean up: switching coordinators
  // has to remove it.
  ASSERT_TRUE(coordinator::save_session(old_base, "cvs1_old").ok());
  store_settings(old_base);
  install_browser_shim();

  auto status = coordinator::coordinator_sign_in("google", base_, context_);
  // Restored before the first assertion, since a failing ASSERT leaves the test body and would
  // skip it.
  restore_path();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->dump(), J({{"baseUrl", base_},
                               {"email", "ada@example.com"},
                               {"signedIn", true},
                               {"providers", {{"google", true}, {"apple", true}, {"email", false}}},
                               {"cell", nullptr},
                               {"isMobile", false}})
                                .dump());

  // The browser got the sign-in page as its only argument.
  auto argv = J::parse(read_file(shim_log_));
  ASSERT_EQ(argv.size(), 1u);
  const std::string page = argv[0];
  // rfind with position 0 is a starts-with test. The prefix stops at the colon because the
  // listener's port is not known beforehand.
  EXPECT_EQ(page.rfind(base_ + "/auth/google/login?redirect=http%3A%2F%2F127.0.0.1%3A", 0), 0u);

  auto exchange = request_body("POST", "/auth/app/token");
  ASSERT_TRUE(exchange.is_object());
  EXPECT_EQ(exchange["code"], "cvc_flowcode");
  EXPECT_EQ(exchange["device_label"], "linux");
  EXPECT_EQ(exchange["surface"], "client");
  const std::string redirect = exchange["redirect_uri"];
  EXPECT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_EQ(redirect.substr(redirect.size() - 3), "/cb");
  const std::string verifier = exchange["code_verifier"];
  // The page carries just the challenge and the exchange carries the verifier. Deriving the one
  // from the other proves that both belong to the same sign-in.
  EXPECT_NE(page.find("code_challenge=" + coordinator::pkce_challenge(verifier) +
                      "&code_challenge_method=S256"),
            std::string::npos);

  EXPECT_EQ(coordinator::load_session(base_), std::optional<std::string>("cvs1_flow"));
  EXPECT_EQ(coordinator::load_session(old_base), std::nullopt);
  auto settings = store::get_coordinator(dir_);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->base_url, base_);
  EXPECT_EQ(settings->email, std::optional<std::string>("ada@example.com"));
  EXPECT_EQ(roster_forgotten_, 1);
}

TEST_F(SignInFlow, LoopbackWayGoesOnWithoutIdentity) {
  // In the loopback way a failed identity lookup costs the email but not the sign-in; the
  // deep-link way treats the same answer as a failure.
  peer().script({{"method", "GET"}, {"path", "/me"}, {"status", 500}, {"body", "boom"}});
  install_browser_shim();
  auto status = coordinator::coordinator_sign_in("google", base_, context_);
  restore_path();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE((*status)["email"].is_null());
  EXPECT_TRUE((*status)["signedIn"].get<bool>());
  auto settings = store::get_coordinator(dir_);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->email, std::nullopt);
}

TEST_F(SignInFlow, DeepLinkWay) {
  store_settings(base_);
  // Signing in again to the same base overwrites its session.
  ASSERT_TRUE(coordinator::save_session(base_, "cvs1_before").ok());
  // This first half stores a verifier in the keyring under the base's key; the second half,
  // coordinator_complete_sign_in, picks it up there.
  auto page = coordinator::mobile_login_url("email", context_);
  ASSERT_TRUE(page.ok()) << page.error();
  const std::string url = *page;
  EXPECT_EQ(url.rfind(base_ + "/auth/email?redirect=quillon%3A%2F%2Fauth&code_challenge=", 0), 0u);
  auto pending = vault::backend::load(coordinator::pkce_key(base_));
  ASSERT_TRUE(pending.ok() && pending->has_value());
  // The verifier travels in client_secret, and the other credential fields stay unset.
  EXPECT_FALSE((*pending)->bearer_token || (*pending)->client_id);

  // The spaces around the code have to be trimmed: the exchange below must receive "cvc_deep".
  auto status = coordinator::coordinator_complete_sign_in("  cvc_deep  ", context_);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ((*status)["email"], "ada@example.com");
  auto exchange = request_body("POST", "/auth/app/token");
  EXPECT_EQ(exchange["code"], "cvc_deep");
  EXPECT_EQ(exchange["redirect_uri"], "quillon://auth");
  // Compared with the copy loaded before completion, because completing the sign-in removes the
  // keyring entry.
  EXPECT_EQ(exchange["code_verifier"], *(*pending)->client_secret);
  EXPECT_EQ(coordinator::load_session(base_), std::optional<std::string>("cvs1_flow"));
  auto gone = vault::backend::load(coordinator::pkce_key(base_));
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->has_value());
}

TEST_F(SignInFlow, DeepLinkExpiredOrForeignVerifier) {
  store_settings(base_);
  vault::StoredCreds old;
  old.client_secret = "verifier";
  // One second past half an hour, which has to count as expired.
  old.issued_at = coordinator::now_epoch() - 1801;
  // The first pass has no verifier at all and the second an expired one; both must end in the same
  // error with no entry left.
  for (bool stored : {false, true}) {
    if (stored) {
      ASSERT_TRUE(vault::backend::save(coordinator::pkce_key(base_), old).ok());
    }
    auto status = coordinator::coordinator_complete_sign_in("cvc_late", context_);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "This sign-in expired or was not started here. Start sign-in again.");
    auto left = vault::backend::load(coordinator::pkce_key(base_));
    ASSERT_TRUE(left.ok());
    EXPECT_FALSE(left->has_value());
  }
  // Both refusals happen before the coordinator is contacted, so the code is never sent.
  EXPECT_TRUE(peer().requests().empty());
}

TEST_F(SignInFlow, DeepLinkFailedIdentityStoresNothing) {
  store_settings(base_);
  peer().script({{"method", "GET"}, {"path", "/me"}, {"status", 500}, {"body", "boom"}});
  ASSERT_TRUE(coordinator::mobile_login_url("google", context_).ok());
  // The exchange succeeds here and the lookup after it fails. The verifier is used up by then, yet
  // no session, email or roster change may remain.
  auto status = coordinator::coordinator_complete_sign_in("cvc_deep", context_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(coordinator::load_session(base_), std::nullopt);
  auto pending = vault::backend::load(coordinator::pkce_key(base_));
  ASSERT_TRUE(pending.ok());
  EXPECT_FALSE(pending->has_value());
  auto settings = store::get_coordinator(dir_);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->email, std::nullopt);
  EXPECT_EQ(roster_forgotten_, 0);
}

TEST_F(SignInFlow, DeepLinkRejectsMalformedCodeAndKeepsVerifierOnFailedExchange) {
  store_settings(base_);
  // No code, one shorter than the prefix, and one with the wrong prefix: all are turned away
  // before a verifier is looked for, as the error shows.
  for (std::optional<std::string_view> code :
       {std::optional<std::string_view>(), std::optional<std::string_view>("cvc"),
        std::optional<std::string_view>("abc_1234")}) {
    auto r = coordinator::coordinator_complete_sign_in(code, context_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "invalid sign-in callback");
  }
  peer().script({{"method", "POST"}, {"path", "/auth/app/token"}, {"status", 400}, {"body", "{}"}});
  ASSERT_TRUE(coordinator::mobile_login_url("google", context_).ok());
  // At 604 characters this code is over the 512 bytes that the loopback parser accepts, but the
  // deep-link way passes it on: the error is the coordinator's 400.
  auto r = coordinator::coordinator_complete_sign_in("cvc_" + std::string(600, 'x'), context_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "sign-in code exchange returned 400 Bad Request");
  auto pending = vault::backend::load(coordinator::pkce_key(base_));
  ASSERT_TRUE(pending.ok());
  // A refused exchange leaves the verifier stored, unlike a failed identity lookup after a good
  // exchange.
  EXPECT_TRUE(pending->has_value());
}

TEST_F(SignInFlow, ExchangeAnswerWithoutValidSession) {
  // One session of the wrong type and one string without the cvs1_ prefix that the accepted
  // session has.
  for (J session : {J(42), J("tok_nope")}) {
    peer().reset();
    peer().script(
        {{"method", "POST"}, {"path", "/auth/app/token"}, {"body", {{"session", session}}}});
    auto r = coordinator::exchange_app_code(base_, "cvc_x", "v", "quillon://auth");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "sign-in exchange returned no valid session");
  }
}

TEST_F(SignInFlow, ProvidersDefaultWhenUnreadable) {
  // Drops the complete providers answer from SetUp. The new one lacks "email", and the result must
  // then be the defaults as a whole, not a mix with the fields that were readable.
  peer().reset();
  peer().script({{"method", "GET"},
                 {"path", "/auth/providers"},
                 {"body", {{"google", false}, {"apple", true}}}});
  EXPECT_EQ(coordinator::fetch_auth_providers(base_), coordinator::AuthProviders{});
}

}  // namespace
