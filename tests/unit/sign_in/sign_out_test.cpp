// Sign-out and the account status against the fake coordinator and the
// real keyring.
#include "coordinator/sign_out.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../coordinator/fixture.hpp"
#include "coordinator/http.hpp"
#include "coordinator/sessions.hpp"
#include "coordinator/sign_in.hpp"
#include "store/store.hpp"
#include "vault/vault.hpp"

namespace {

using fixture::J;

// The four callbacks in the context only append a word to calls_, so comparing that vector checks
// both that each one ran and the order they ran in.
class SignOut : public fixture::KeyringTest {
 protected:
  void SetUp() override {
    KeyringTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be asked about again
    // here. Without this the peer would be started and used in a test that is not going to run.
    // TearDown asks for the same reason.
    if (IsSkipped()) return;
    fixture::Peer::coordinator().reset();
    base_ = fixture::Peer::coordinator().base();
    context_.config_dir = dir_;
    context_.stop_recordings = [this] { calls_.push_back("recordings"); };
    context_.cancel_voice_requests = [this] { calls_.push_back("voice"); };
    context_.stop_coordinator_stream = [this] { calls_.push_back("stream"); };
    context_.forget_verified_roster = [this] { calls_.push_back("roster"); };
  }
  void TearDown() override {
    if (IsSkipped()) return;
    (void)vault::backend::forget(coordinator::global_session_key(base_));
    (void)vault::backend::forget(coordinator::pkce_key(base_));
  }

  // A signed-in device: session, pending verifier, coordinator.json, roster.json.
  void sign_in_locally(const std::string& base) {
    // An ASSERT in a helper returns from the helper only, so the calling test would carry on after
    // a failure here.
    ASSERT_TRUE(coordinator::save_session(base, "cvs1_out").ok());
    vault::StoredCreds pending;
    pending.client_secret = "verifier";
    pending.issued_at = coordinator::now_epoch();
    ASSERT_TRUE(vault::backend::save(coordinator::pkce_key(base), pending).ok());
    store::CoordinatorSettings s;
    s.base_url = base;
    s.email = "ada@example.com";
    ASSERT_TRUE(store::save_coordinator(dir_, s).ok());
    store::RosterSnapshot roster;
    roster.global_base = base;
    ASSERT_TRUE(store::save_roster(dir_, roster).ok());
  }
  // The pending verifier is checked in two steps because a load can fail or can succeed with
  // nothing found. Only the second counts as cleared; an unreachable keyring must not pass for an
  // empty one.
  void expect_cleared(const std::string& base) {
    EXPECT_EQ(coordinator::load_session(base), std::nullopt);
    auto pending = vault::backend::load(coordinator::pkce_key(base));
    ASSERT_TRUE(pending.ok());
    EXPECT_FALSE(pending->has_value());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "coordinator.json"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "roster.json"));
  }

  std::string base_;
  coordinator::SignOutContext context_;
  std::vector<std::string> calls_;
};

// With no stored base there is no coordinator to tell, yet all four local activities are stopped
// in this fixed order and the result is a JSON null, not an error.
TEST_F(SignOut, NothingStoredStillSucceeds) {
  auto r = coordinator::coordinator_sign_out(context_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(calls_, (std::vector<std::string>{"recordings", "voice", "stream", "roster"}));
}

TEST_F(SignOut, EndsTheSessionAtTheCoordinatorAndClearsEverything) {
  sign_in_locally(base_);
  auto r = coordinator::coordinator_sign_out(context_);
  ASSERT_TRUE(r.ok()) << r.error();
  // Exactly one request is expected. The logout carries the session only as a bearer header and
  // sends an explicit zero content length with its empty body.
  auto requests = fixture::Peer::coordinator().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/auth/logout");
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer cvs1_out");
  EXPECT_EQ(requests[0]["headers"]["content-length"], "0");
  EXPECT_EQ(requests[0]["body"], "");
  expect_cleared(base_);
}

// The same stored state is signed out twice, first with a direct route and then with a relayed
// one. Only the direct route may lead to a DELETE at the cell, but the cell-local session has to
// leave the keyring in both cases.
TEST_F(SignOut, RevokesTheCellLocalSessionOfADirectRouteOnly) {
  auto& cell = fixture::Peer::cell();
  for (bool direct : {true, false}) {
    // Both peers are shared by all rounds and keep a log of requests, so they are reset here.
    // Otherwise the DELETE of the direct round would still be listed when the relayed round
    // expects none.
    cell.reset();
    cell.script({{"method", "DELETE"}, {"path", "*"}, {"status", 204}});
    fixture::Peer::coordinator().reset();
    sign_in_locally(base_);
    auto d = fixture::discovery(J::array({fixture::route("direct", cell.base() + "/d", 1)}));
    // These settings replace the coordinator.json that sign_in_locally has just written, adding
    // the cached route through which sign-out learns of the cell. The e-mail is dropped, as this
    // test does not need it.
    store::CoordinatorSettings s{
        base_, std::nullopt,
        store::CachedCellRoute{fixture::read(d), direct ? "direct" : "corvane_relay",
                               cell.base() + "/d", "customer-cell", "t", direct, fixture::now()}};
    ASSERT_TRUE(store::save_coordinator(dir_, s).ok());
    const auto& assignment = s.cell_route->discovery.assignment;
    // The cell-local session is stored under both the base and the assignment, so sign-out can
    // find it only if it takes the assignment from the cached route before coordinator.json is
    // removed.
    ASSERT_TRUE(coordinator::save_cell_local_session(base_, assignment, "cvcel_cached").ok());

    auto r = coordinator::coordinator_sign_out(context_);
    ASSERT_TRUE(r.ok()) << r.error();
    auto at_cell = cell.requests();
    if (direct) {
      ASSERT_EQ(at_cell.size(), 1u);
      EXPECT_EQ(at_cell[0]["method"], "DELETE");
      EXPECT_EQ(at_cell[0]["headers"]["authorization"], "Bearer cvcel_cached");
    } else {
      EXPECT_TRUE(at_cell.empty());
    }
    EXPECT_EQ(fixture::Peer::coordinator().lines(),
              (std::vector<std::string>{"POST /auth/logout"}));
    EXPECT_EQ(coordinator::cell_local_session(base_, assignment), std::nullopt);
    expect_cleared(base_);
  }
}

// The logout cannot reach a coordinator at this loopback port. The failure is not passed on:
// sign-out still succeeds and removes the local state, because the user must be able to leave a
// device without a network.
TEST_F(SignOut, OfflineStillClearsEverything) {
  const std::string offline = "http://127.0.0.1:1";
  sign_in_locally(offline);
  auto r = coordinator::coordinator_sign_out(context_);
  ASSERT_TRUE(r.ok()) << r.error();
  expect_cleared(offline);
}

// The logout's bound set for one scope.
class LogoutBound {
 public:
  // The time-outs are one setting for the whole process, so the present set is kept and put back
  // when the scope ends, even if an ASSERT leaves the test early. Only the logout bound is
  // changed. Copying is off because a second object would restore the old values at another
  // moment.
  explicit LogoutBound(std::chrono::milliseconds bound) : usual_(coordinator::timeouts()) {
    auto changed = usual_;
    changed.logout = bound;
    coordinator::set_timeouts(changed);
  }
  ~LogoutBound() { coordinator::set_timeouts(usual_); }
  LogoutBound(const LogoutBound&) = delete;
  LogoutBound& operator=(const LogoutBound&) = delete;

 private:
  coordinator::Timeouts usual_;
};

TEST_F(SignOut, ASilentCoordinatorCannotHoldTheSecretsHere) {
  // The coordinator accepts the logout and never answers: only the logout's
  // bound lets sign-out go on, and one held for good is ended by the run's
  // time-out.
  fixture::Peer::coordinator().script(
      {{"method", "POST"}, {"path", "/auth/logout"}, {"stall", "head"}});
  sign_in_locally(base_);
  auto r = coordinator::coordinator_sign_out(context_);
  ASSERT_TRUE(r.ok()) << r.error();
  expect_cleared(base_);
  // The request did arrive, so the sign-out above went on after waiting for an answer and not
  // because the logout was never sent.
  EXPECT_EQ(fixture::Peer::coordinator().lines(), (std::vector<std::string>{"POST /auth/logout"}));
}

TEST_F(SignOut, TheLogoutWaitsForItsOwnBoundOnly) {
  // An answer 3 s after the request comes past a logout bound of 1 s and
  // well within the one-shot bound of every other request, so only the
  // logout's own bound can fail the logout.
  LogoutBound bound(std::chrono::milliseconds(1000));
  fixture::Peer::coordinator().script(
      {{"method", "POST"}, {"path", "/auth/logout"}, {"delay_ms", 3000}, {"status", 204}});
  // The logout is called directly because coordinator_sign_out hides its failure, as the offline
  // case shows, and the time-out could not be seen in its result.
  auto told = coordinator::logout(base_, "cvs1_out");
  ASSERT_FALSE(told.ok());
  EXPECT_TRUE(told.error().starts_with("Timeout was reached: ")) << told.error();
  EXPECT_EQ(fixture::Peer::coordinator().lines(), (std::vector<std::string>{"POST /auth/logout"}));
}

TEST_F(SignOut, GoesOnOnlyOnceTheLogoutIsAnswered) {
  // A coordinator that answers half a second late, within a patient bound:
  // what sign-out does after the logout finds the answer already out.
  LogoutBound bound(std::chrono::minutes(1));
  fixture::Peer::coordinator().script(
      {{"method", "POST"}, {"path", "/auth/logout"}, {"delay_ms", 500}, {"status", 204}});
  sign_in_locally(base_);
  std::vector<std::string> answered_by_then;
  // This callback is the last of the four to run, which makes it a good point to look back from.
  // It copies the list of requests answered by then; had sign-out moved on without waiting, the
  // list would still be empty. It replaces the recording callback, so calls_ gets no "roster"
  // here.
  context_.forget_verified_roster = [&] {
    answered_by_then = fixture::Peer::coordinator().answered();
  };
  auto r = coordinator::coordinator_sign_out(context_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(answered_by_then, (std::vector<std::string>{"POST /auth/logout"}));
  expect_cleared(base_);
}

TEST_F(SignOut, StatusReportsStoredEmailAndAsksForProvidersEveryTime) {
  store::CoordinatorSettings s;
  s.base_url = base_;
  s.email = "ada@example.com";
  ASSERT_TRUE(store::save_coordinator(dir_, s).ok());
  fixture::Peer::coordinator().script(
      {{"method", "GET"}, {"path", "/auth/providers"}, {"body", J::array({true, false, true})}});

  auto out = coordinator::coordinator_status(dir_);
  ASSERT_TRUE(out.ok()) << out.error();
  // Both sides are compared as dumped text. With no session stored, signedIn is false although an
  // e-mail is known: the e-mail alone does not count as being signed in.
  EXPECT_EQ(out->dump(), J({{"baseUrl", base_},
                            {"email", "ada@example.com"},
                            {"signedIn", false},
                            {"providers", {{"google", true}, {"apple", false}, {"email", true}}},
                            {"cell", nullptr},
                            {"isMobile", false}})
                             .dump());

  // Signed in, but no route can be resolved: the cell is null, no error.
  ASSERT_TRUE(coordinator::save_session(base_, "cvs1_status").ok());
  auto signed_in = coordinator::coordinator_status(dir_);
  ASSERT_TRUE(signed_in.ok()) << signed_in.error();
  EXPECT_TRUE((*signed_in)["signedIn"].get<bool>());
  EXPECT_TRUE((*signed_in)["cell"].is_null());

  // Each comparison adds 1 for a matching line. Two status calls must give two provider requests,
  // which shows that the first answer was not reused for the second.
  int provider_requests = 0;
  for (const auto& line : fixture::Peer::coordinator().lines())
    provider_requests += line == "GET /auth/providers";
  EXPECT_EQ(provider_requests, 2);
}

// Notices the status carries: each one once.
std::vector<std::string> status_notices(const std::filesystem::path& dir) {
  // Asking for the status also uses up its notices, so calling this and dropping the result clears
  // whatever earlier steps left behind. EXPECT is used because the ASSERT macros need a function
  // that returns void.
  auto status = coordinator::coordinator_status(dir);
  EXPECT_TRUE(status.ok()) << status.error();
  std::vector<std::string> out;
  if (status.ok() && status->contains("notices"))
    for (const auto& n : (*status)["notices"]) out.push_back(n.get<std::string>());
  return out;
}

bool any_has(const std::vector<std::string>& texts, const std::string& part) {
  for (const auto& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

// Each store file in turn is swapped for a directory. Sign-out has to report the one it could not
// remove and still deal with the others.
TEST_F(SignOut, ADirectoryInPlaceOfAStoreFileDoesNotStopTheRest) {
  for (const char* name : {"coordinator.json", "roster.json"}) {
    SCOPED_TRACE(name);
    (void)status_notices(dir_);
    sign_in_locally(base_);
    const auto blocked = dir_ / name;
    // The regular file has to go first, or the directory could not be created under the same name.
    // The inner directory keeps it from being empty, since a plain remove can delete an empty
    // directory and there would be no failure to report.
    std::filesystem::remove(blocked);
    std::filesystem::create_directories(blocked / "inside");

    auto r = coordinator::coordinator_sign_out(context_);
    // The result is an error, but its text starts by saying that the sign-out itself took place,
    // so a caller must not read the failure as still being signed in.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "Signed out, but could not remove " + blocked.string() + " (Is a directory).");
    // Everything else went all the same. (Without a readable coordinator.json
    // the base it named is unknown, so only its roster can go.)
    if (std::string(name) == "roster.json") {
      EXPECT_EQ(coordinator::load_session(base_), std::nullopt);
      auto pending = vault::backend::load(coordinator::pkce_key(base_));
      ASSERT_TRUE(pending.ok());
      EXPECT_FALSE(pending->has_value());
    }
    for (const char* other : {"coordinator.json", "roster.json"}) {
      if (std::string(other) != name) {
        EXPECT_FALSE(std::filesystem::exists(dir_ / other));
      }
    }

    // The unusable coordinator.json is told once, not ignored in silence.
    if (std::string(name) == "coordinator.json") {
      // The first status call hands the notice over and the second must not repeat it, so the
      // order of these two calls matters.
      auto first = status_notices(dir_);
      EXPECT_TRUE(any_has(first, "Could not use " + blocked.string() + ": it is a directory"))
          << testing::PrintToString(first);
      EXPECT_TRUE(status_notices(dir_).empty());
    }
    // The next round puts a directory in place of the other file, and this one must not still be
    // in the way when sign_in_locally writes its files.
    std::filesystem::remove_all(blocked);
  }
}

TEST_F(SignOut, ALegacyFileThatCannotBeReadGoesAtSignOutAndSaysSo) {
  const auto legacy = tmp_.path / "xdg" / "ai.corvane.quillon" / "credentials.json";
  // Both closing braces are missing, so the text is not valid JSON, but the token in it can still
  // be read by eye. That is why sign-out has to delete a file it cannot parse.
  const std::string broken =
      "{\"" + coordinator::global_session_key(base_) + "\": {\"bearer_token\": \"cvs1_legacy\"";
  write_file(legacy, broken);
  (void)status_notices(dir_);

  // Reading it leaves it alone, as start-up does.
  EXPECT_EQ(coordinator::load_session(base_), std::nullopt);
  EXPECT_EQ(read_file(legacy), broken);

  // The outcome is a success with a notice, unlike the blocked store files above: here the file
  // could be removed, and the user is only told why nothing was taken from it.
  auto r = coordinator::coordinator_sign_out(context_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(std::filesystem::exists(legacy));
  auto notices = status_notices(dir_);
  EXPECT_TRUE(any_has(notices, "Removed " + legacy.string() + " at sign-out: it is not valid JSON"))
      << testing::PrintToString(notices);
}

}  // namespace
