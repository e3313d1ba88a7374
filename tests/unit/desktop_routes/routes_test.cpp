// Desktop routes: the same-machine route this platform refuses, screen
// recovery only for a workspace Agent of the current workspace, and the
// user's remote-access hosts, against the fake coordinator.
#include "desktop_routes/routes.hpp"

#include <gtest/gtest.h>

#include "../../support/command_call.hpp"
#include "../coordinator/fixture.hpp"

namespace {

using app_state::DesktopWorkspace;
using fixture::J;

// The token used by default both for signing in and for opening a session, so the two match unless
// a test passes another.
constexpr const char* kGlobal = "cvs1_routes";

TEST(RecoveryUrl, OnlyForAWorkspaceAgentOfTheCurrentWorkspace) {
  const auto here = DesktopWorkspace::make("https://c.example/", "tok");
  struct Case {
    std::optional<std::string> name;
    std::optional<DesktopWorkspace> opened_in;
    std::string base;
    std::string want;
  };
  // In the wanted text a leading "!" marks an error. The name is encoded as a single path segment,
  // so the "/" in "a b/c" becomes %2F and cannot add a level, and a query in the base moves behind
  // the new path. The last two cases differ from the current workspace in the address alone and in
  // the token alone, and either is enough to refuse.
  const std::vector<Case> cases = {
      {"ada", here, "https://c.example/", "https://c.example/a/ada/desktop-recovery"},
      {"ada", DesktopWorkspace::make("https://c.example", "tok"), "https://c.example",
       "https://c.example/a/ada/desktop-recovery"},  // a trailing "/" is the same workspace
      {"a b/c", here, "https://c.example/", "https://c.example/a/a%20b%2Fc/desktop-recovery"},
      {"ada", DesktopWorkspace::make("https://c.example/base/?q=1", "tok"),
       "https://c.example/base/?q=1", "https://c.example/base/a/ada/desktop-recovery?q=1"},
      {std::nullopt, here, "https://c.example/", "!Screen recovery requires a workspace Agent"},
      {"", here, "https://c.example/", "!Screen recovery requires a workspace Agent"},
      {"ada", std::nullopt, "https://c.example/",
       "!Reconnect this Agent in the current workspace before restoring its screen"},
      {"ada", DesktopWorkspace::make("https://other.example", "tok"), "https://c.example/",
       "!Reconnect this Agent in the current workspace before restoring its screen"},
      {"ada", DesktopWorkspace::make("https://c.example", "older-token"), "https://c.example/",
       "!Reconnect this Agent in the current workspace before restoring its screen"},
  };
  for (const auto& c : cases) {
    auto current = DesktopWorkspace::make(c.base, "tok");
    auto url = desktop_routes::desktop_recovery_url(c.name, c.opened_in, current, c.base);
    EXPECT_EQ(url ? *url : "!" + url.error(), c.want) << c.name.value_or("(none)") << " " << c.base;
  }
  // Both sides are the same workspace here, so that comparison passes and the refusal comes from
  // building the URL: a mailto address has no path to add segments to.
  const auto odd = DesktopWorkspace::make("mailto:x", "tok");
  EXPECT_EQ(desktop_routes::desktop_recovery_url("ada", odd, odd, "mailto:x").error(),
            "Invalid workspace URL");
}

class Recovery : public fixture::KeyringTest {
 protected:
  void SetUp() override {
    fixture::KeyringTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be checked here
    // before going on.
    if (IsSkipped()) return;
    // The fake coordinator is shared by the tests, so requests and scripted answers from an
    // earlier one must go first.
    c().reset();
    ASSERT_TRUE(store::save_coordinator(dir_, {base(), std::nullopt, std::nullopt}).ok());
  }
  void TearDown() override {
    // The session is kept in the keyring and outlives this object; left there, the next test would
    // begin signed in. The flag keeps a test that never signed in from touching the keyring.
    if (signed_in_) (void)vault::backend::forget(coordinator::global_session_key(base()));
  }
  static fixture::Peer& c() { return fixture::Peer::coordinator(); }
  std::string base() { return c().base(); }
  void sign_in(const char* token = kGlobal) {
    ASSERT_TRUE(coordinator::save_session(base(), token).ok());
    signed_in_ = true;
  }
  // A workspace Agent's session, opened in the workspace of `base` and `token`.
  void open(const std::string& id, std::optional<std::string> name, std::string opened_base,
            const char* token = kGlobal) {
    a2a::AgentCard card;
    card.url = "http://127.0.0.1:1/rpc";
    auto conn = a2a::Connection::create(card, a2a::AuthConfig{});
    ASSERT_TRUE(conn.ok());
    std::optional<DesktopWorkspace> ws;
    // Without a name the session has no workspace either, like an Agent connected by its plain
    // URL.
    if (name) ws = DesktopWorkspace::make(opened_base, token);
    state_.register_session(id, std::move(*conn), std::move(name), ws);
  }
  // The body decides the method: none asks for the state with a GET, while any body, even an empty
  // object, is sent as a POST. The outcome is folded into one JSON value under "ok" or "error", so
  // a test can index it directly.
  J recover(const std::string& id, std::optional<J> body = std::nullopt) {
    auto r = desktop_routes::desktop_recovery(state_, dir_, id, body);
    if (!r) return {{"error", r.error()}};
    return {{"ok", *r}};
  }
  app_state::AppState state_;
  bool signed_in_ = false;
};

TEST_F(Recovery, ChecksWithAGetAndRestartsWithAPost) {
  sign_in();
  // The session was opened with a trailing "/" and the saved address has none; they still count as
  // one workspace.
  open("ada-id", "ada", base() + "/");
  auto state = recover("ada-id");
  ASSERT_TRUE(state.contains("ok")) << state;
  EXPECT_EQ(state["ok"]["recovery"]["state"], "failed");
  // "expected" goes back just as the first answer gave it, {"generation":7} in the request checked
  // below, which ties the restart to the state the user saw.
  auto restarted = recover("ada-id", J{{"confirmed", true}, {"expected", state["ok"]["expected"]}});
  EXPECT_EQ(restarted["ok"]["recovery"]["state"], "restarting") << restarted;
  auto sent = c().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["method"], "GET");
  EXPECT_EQ(sent[0]["path"], "/a/ada/desktop-recovery");
  EXPECT_EQ(sent[0]["body"], "");
  EXPECT_EQ(sent[0]["headers"]["authorization"], std::string("Bearer ") + kGlobal);
  EXPECT_EQ(sent[1]["method"], "POST");
  EXPECT_EQ(sent[1]["body"], R"({"confirmed":true,"expected":{"generation":7}})");
  // An empty object has nothing confirmed, but it is passed on as "{}" and left to the coordinator
  // to refuse. The status then becomes the error text.
  EXPECT_EQ(recover("ada-id", J::object())["error"], "Screen recovery returned 409 Conflict");
  EXPECT_EQ(c().requests().back()["body"], "{}");
}

TEST_F(Recovery, RefusesBeforeSendingAnything) {
  open("by-url", std::nullopt, "");
  EXPECT_EQ(recover("nobody")["error"], "Not connected to nobody.");
  // The order of the checks shows in this one session: signed out it gives "not signed in", and
  // only after signing in does the lack of a workspace Agent come up. An unknown session is
  // refused before either.
  EXPECT_EQ(recover("by-url")["error"], "not signed in");
  sign_in();
  EXPECT_EQ(recover("by-url")["error"], "Screen recovery requires a workspace Agent");
  open("elsewhere", "ada", "https://other.example");
  EXPECT_EQ(recover("elsewhere")["error"],
            "Reconnect this Agent in the current workspace before restoring its screen");
  open("old-token", "ada", base(), "cvs1_before");
  EXPECT_EQ(recover("old-token")["error"],
            "Reconnect this Agent in the current workspace before restoring its screen");
  // Each refusal above was decided locally, so the token was not sent anywhere.
  EXPECT_TRUE(c().requests().empty());
}

TEST_F(Recovery, HostileOrOddAnswersHaveTheirOwnTexts) {
  sign_in();
  open("ada-id", "ada", base());
  struct Case {
    J rule;
    std::string want;
  };
  // A success status is not enough, as an empty or unreadable body is invalid too. The
  // coordinator's own "detail" text is not shown for a 503, and an answer that stalls or never
  // ends gets the same text as one that cannot be had.
  const std::vector<Case> cases = {
      {{{"status", 204}, {"body", ""}}, "Invalid screen recovery response"},
      {{{"status", 200}, {"body", "<html>"}}, "Invalid screen recovery response"},
      {{{"status", 503}, {"body", {{"detail", "down"}}}},
       "Screen recovery returned 503 Service Unavailable"},
      {{{"stall", "head"}}, "Screen recovery is unavailable"},
      {{{"endless", "x"}}, "Screen recovery is unavailable"},
  };
  for (const auto& k : cases) {
    // Each case starts with only its own rule. The sign-in and the open session are not part of
    // the coordinator's state here, so they carry over from before the loop.
    c().reset();
    J rule = k.rule;
    rule["path"] = "/a/ada/desktop-recovery";
    c().script(rule);
    EXPECT_EQ(recover("ada-id")["error"], k.want) << k.rule.dump();
  }
}

class Hosts : public Recovery {
 protected:
  J hosts() {
    auto r = desktop_routes::list_my_hosts(dir_);
    if (!r) return {{"error", r.error()}};
    return {{"ok", *r}};
  }
};

TEST_F(Hosts, ListsTheHostsThatAllowRemoteAccess) {
  EXPECT_EQ(hosts()["error"], "not signed in");
  sign_in();
  // Comparing the dumped text pins the order of the fields as well as their values, and that an
  // unknown label or platform is null and not left out.
  EXPECT_EQ(hosts()["ok"].dump(),
            R"([{"hostId":"host-1","label":"Studio","platform":"linux","online":true},)"
            R"({"hostId":"host-2","label":null,"platform":null,"online":false}])");
  auto sent = c().requests();
  // Only one request, so the call made before signing in sent nothing.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["path"], "/me/hosts");
  EXPECT_EQ(sent[0]["query"], "?remote_access=true");
  EXPECT_EQ(sent[0]["headers"]["authorization"], std::string("Bearer ") + kGlobal);
}

TEST_F(Hosts, OddAnswersGiveEmptyListsOrTheirTexts) {
  sign_in();
  struct Case {
    J rule;
    std::string want;  // the rows as JSON, or "!" and the error
  };
  // "hosts" that is no list, or is absent, gives an empty list and no error. Within a row, a field
  // of the wrong type falls back on its own: label 3 becomes null, online "yes" becomes false and
  // a missing id becomes "", while the row itself is kept.
  const std::vector<Case> cases = {
      {{{"body", {{"hosts", {{"a", 1}}}}}}, "[]"},
      {{{"body", J::object()}}, "[]"},
      {{{"body", {{"hosts", {{{"label", 3}, {"online", "yes"}}}}}}},
       R"([{"hostId":"","label":null,"platform":null,"online":false}])"},
      {{{"status", 401}, {"body", ""}}, "!session expired — sign in again"},
      {{{"status", 500}, {"body", {{"detail", "boom"}}}},
       "!/me/hosts?remote_access=true returned 500 Internal Server Error"},
      {{{"body", "no json"}}, "!error decoding response body"},
      {{{"stall", "head"}}, "!list hosts: Timeout"},
  };
  for (const auto& k : cases) {
    c().reset();
    J rule = k.rule;
    rule["method"] = "GET";
    rule["path"] = "/me/hosts";
    c().script(rule);
    J got = hosts();
    std::string seen =
        got.contains("ok") ? got["ok"].dump() : "!" + got["error"].get<std::string>();
    // Only the start of the timeout's text is compared, as the rest of it is not pinned here.
    if (k.want.starts_with("!list hosts: "))
      EXPECT_TRUE(seen.starts_with(k.want)) << seen;
    else
      EXPECT_EQ(seen, k.want) << k.rule.dump();
  }
}

TEST(RouteCommands, TheSameMachineRouteIsAlwaysRefused) {
  const auto* c = dispatch::find(desktop_routes::commands(), "local_desktop_route");
  ASSERT_NE(c, nullptr);
  // No arguments, full ones and a null host all give the same refusal, so the arguments play no
  // part in it.
  for (J args : {J::object(), J{{"hostId", "h"}, {"agentName", "ada"}}, J{{"hostId", nullptr}}}) {
    const auto out = command_call::run(desktop_routes::commands(), "local_desktop_route", args);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), "same-Mac desktop routing is available only on macOS");
  }
  for (const char* name : {"local_desktop_route", "desktop_recovery", "list_my_hosts"})
    EXPECT_EQ(dispatch::find(desktop_routes::commands(), name)->mode, dispatch::Mode::async)
        << name;
}

}  // namespace
