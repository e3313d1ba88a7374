/*
 * Exercises the path a call takes from its key, window and page origin to an answer, and for
 * opener on to the URL it wants to open. CommandAuthority judges the call, authorize also hands
 * back the scopes that apply, and OpenerUrlRule::from turns those scopes into a rule that accepts
 * or refuses a URL. CommandDirectory and classify_origin are tested on their own, without the
 * shared authority. The case tables compare refusals by their full text, so rewording a message
 * breaks them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "expected_table.hpp"
#include "permissions/authority.hpp"
#include "permissions/command_directory.hpp"
#include "permissions/opener_scope.hpp"
#include "permissions/origin.hpp"

namespace permissions {
namespace {

// Built on first use. C++ lets one thread initialise a function-local static while others wait, so
// the threaded test below may be the one that makes the first call.
const CommandAuthority& authority() {
  static const CommandAuthority a = [] {
    auto built = CommandAuthority::build();
    EXPECT_TRUE(built.ok()) << built.error();
    return std::move(built).value();
  }();
  return a;
}

const Origin own = Origin::local_page("app://localhost/index.html");
const Origin foreign = Origin::remote_page("https://evil.example/");

// Folds a status into one string, so a table row can state success or the exact refusal in the
// same column.
std::string outcome(const core::Status& s) {
  return s.ok() ? "ok" : s.error();
}

struct CheckCase {
  std::string key;
  std::string window;
  Origin origin;
  std::string expected;  // "ok" or the refusal text
};

TEST(CommandCheck, JudgesKeyWindowAndOrigin) {
  // Window patterns must match the whole label, case included: desktop-* accepts desktop- because
  // the star may stand for nothing, and desktop-a/b because it crosses a slash, while main2, Main
  // and desktop fail. A key without plugin: is judged by origin alone, so even no_such_command
  // passes from an own page; whether it exists is what CommandDirectory::locate answers. A default
  // Origin counts as not local.
  const std::vector<CheckCase> cases = {
      {"plugin:window|set_focus", "main", own, "ok"},
      {"plugin:window|set_focus", "desktop-", own, "ok"},
      {"plugin:window|set_focus", "desktop-agent-42", own, "ok"},
      {"plugin:window|set_focus", "desktop-a/b", own, "ok"},
      {"plugin:window|set_focus", "agent-ghost", own,
       "Command plugin:window|set_focus not allowed by ACL"},
      {"plugin:window|set_focus", "main2", own,
       "Command plugin:window|set_focus not allowed by ACL"},
      {"plugin:window|set_focus", "Main", own,
       "Command plugin:window|set_focus not allowed by ACL"},
      {"plugin:window|set_focus", "Desktop-x", own,
       "Command plugin:window|set_focus not allowed by ACL"},
      {"plugin:window|set_focus", "desktop", own,
       "Command plugin:window|set_focus not allowed by ACL"},
      {"plugin:window|set_focus", "", own, "Command plugin:window|set_focus not allowed by ACL"},
      {"plugin:event|listen", "agent-ghost", own, "ok"},
      {"plugin:event|emit_to", "agent-ghost", own, "ok"},
      {"plugin:event|listen", "main", own, "ok"},
      {"plugin:event|listen", "agent-ghost2", own,
       "Command plugin:event|listen not allowed by ACL"},
      {"plugin:event|listen", "xagent-ghost", own,
       "Command plugin:event|listen not allowed by ACL"},
      {"plugin:window|maximize", "main", own, "Command plugin:window|maximize not allowed by ACL"},
      {"plugin:updater|check", "main", own, "Command plugin:updater|check not allowed by ACL"},
      {"plugin:updater|check", "agent-ghost", own,
       "Command plugin:updater|check not allowed by ACL"},
      {"plugin:opener", "main", own, "Command plugin:opener not allowed by ACL"},
      {"plugin:window|set_focus", "main", foreign,
       "Command plugin:window|set_focus not allowed by ACL"},
      {"plugin:event|listen", "agent-ghost", foreign,
       "Command plugin:event|listen not allowed by ACL"},
      // The program's own commands: no look-up from own pages, in any window.
      {"list_agents", "main", own, "ok"},
      {"list_agents", "settings", own, "ok"},
      {"no_such_command", "agent-ghost", own, "ok"},
      {"list_agents", "main", foreign, "Command list_agents not allowed by ACL"},
      {"list_agents", "main", Origin{}, "Command list_agents not allowed by ACL"},
  };
  for (const CheckCase& c : cases) {
    EXPECT_EQ(outcome(authority().check(c.key, c.window, c.origin)), c.expected)
        << c.key << " from " << c.window;
  }
}

TEST(CommandCheck, MainAndDesktopPassEveryKeyGhostOnlyTheEventKeys) {
  for (const testdata::ExpectedEntry& e : testdata::expected_allowances) {
    const std::string key(e.key);
    EXPECT_TRUE(authority().check(key, "main", own).ok()) << key;
    EXPECT_TRUE(authority().check(key, "desktop-7", own).ok()) << key;
    // Comparing two booleans tests both directions: agent-ghost must pass for the event keys and
    // must fail for the others.
    EXPECT_EQ(authority().check(key, "agent-ghost", own).ok(), key.starts_with("plugin:event|"))
        << key;
    // No key is open to a foreign page, whatever the window.
    EXPECT_FALSE(authority().check(key, "main", foreign).ok()) << key;
  }
}

TEST(CommandCheck, ConcurrentCallersGetTheSameAnswers) {
  // Four threads of 500 rounds with two checks each make 4000 answers. The counter is atomic
  // because the threads may raise it at the same time.
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        if (!authority().check("plugin:event|listen", "agent-ghost", own).ok()) ++wrong;
        if (authority().check("plugin:window|set_focus", "agent-ghost", own).ok()) ++wrong;
      }
    });
  // Joining must come before wrong is read or goes out of scope, since the lambdas hold it by
  // reference; destroying a std::thread that is still joinable would also end the program.
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(CommandCheck, OpenUrlCarriesOnlyTheOpenerGlobalScope) {
  auto scopes = authority().authorize("plugin:opener|open_url", "main", "main", own);
  ASSERT_TRUE(scopes.ok()) << scopes.error();
  // The table has no command scopes, so what comes back is the opener family's global record with
  // its four URL patterns.
  EXPECT_TRUE(scopes->command.allowed.empty());
  EXPECT_TRUE(scopes->command.denied.empty());
  ASSERT_TRUE(scopes->global.has_value());
  EXPECT_EQ(scopes->global->allowed.size(), 4u);
  auto other = authority().authorize("plugin:window|set_focus", "main", "main", own);
  ASSERT_TRUE(other.ok());
  // A global scope belongs to a family: window has none, so the optional stays empty and opener's
  // patterns do not show up here.
  EXPECT_FALSE(other->global.has_value());
}

TEST(CommandCheck, OpenerOpensOnlyTheFourSchemesAndNoNamedProgram) {
  auto scopes = authority().authorize("plugin:opener|open_url", "main", "main", own);
  ASSERT_TRUE(scopes.ok());
  // The rule is made from the scopes of an authorised call, so the cases below run against the
  // real patterns rather than a hand-written list.
  auto rule = OpenerUrlRule::from(*scopes);
  ASSERT_TRUE(rule.ok()) << rule.error();
  struct Case {
    std::string url;
    std::optional<std::string> with;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"https://", std::nullopt, "ok"},
      {"https://corvane.ai/docs?x=1#y", std::nullopt, "ok"},
      {"http://127.0.0.1:8080/a/b", std::nullopt, "ok"},
      {"mailto:someone@example.com", std::nullopt, "ok"},
      {"tel:+4912345", std::nullopt, "ok"},
      {"HTTPS://a", std::nullopt, "Not allowed to open url HTTPS://a"},
      {"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
      {"javascript:x", std::nullopt, "Not allowed to open url javascript:x"},
      {" https://a", std::nullopt, "Not allowed to open url  https://a"},
      {"https:/a", std::nullopt, "Not allowed to open url https:/a"},
      {"", std::nullopt, "Not allowed to open url "},
      {"https://a", "firefox", "Not allowed to open url https://a with firefox"},
      {"file:///etc/passwd", "sh", "Not allowed to open url file:///etc/passwd with sh"},
  };
  for (const Case& c : cases) {
    // The view borrows the case's string, which outlives the call.
    const std::optional<std::string_view> with =
        c.with ? std::optional<std::string_view>(*c.with) : std::nullopt;
    EXPECT_EQ(outcome(rule->check(c.url, with)), c.expected) << c.url;
  }
}

TEST(CommandCheck, DeniedScopeValuesWinOverAllowedOnes) {
  CallScopes scopes;
  scopes.command.denied.push_back(
      ScopeDatum::map({{"url", ScopeDatum::text("https://blocked.example/*")}}));
  scopes.global = ScopeRecord{
      {ScopeDatum::map({{"url", ScopeDatum::text("https://*")}}), ScopeDatum::text("not an entry")},
      {}};
  auto rule = OpenerUrlRule::from(scopes);
  ASSERT_TRUE(rule.ok());
  EXPECT_TRUE(rule->check("https://ok.example/", std::nullopt).ok());
  EXPECT_EQ(outcome(rule->check("https://blocked.example/x", std::nullopt)),
            "Not allowed to open url https://blocked.example/x");
}

TEST(CommandCheck, DirectoryNamesWhatItCannotFind) {
  CommandDirectory directory;
  directory.add_plugin_command("window", "set_focus");
  // Registers the plugin without commands, so a key for it gets past the plugin look-up and fails
  // on the command name.
  directory.add_plugin("device");
  directory.add_own_command("list_agents");
  struct Case {
    std::string key;
    std::string expected;
  };
  // When both plugin and command are unknown, as in plugin:tray|new, the message names the plugin.
  // Command messages carry the bare name, not the whole key.
  const std::vector<Case> cases = {
      {"plugin:window|set_focus", "ok"},
      {"list_agents", "ok"},
      {"plugin:tray|new", "plugin tray not found"},
      {"plugin:window|set_focuss", "Command set_focuss not found"},
      {"plugin:device|anything", "Command anything not found"},
      {"list_agent", "Command list_agent not found"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(directory.locate(c.key)), c.expected) << c.key;
}

TEST(CommandCheck, OriginIsLocalOnlyForTheProgramsOwnOrigin) {
  constexpr std::string_view own_origins[] = {"app://localhost"};
  struct Case {
    std::optional<std::string> frame;
    bool local;
  };
  const std::vector<Case> cases = {
      {"app://localhost", true},
      {"app://localhost/index.html#/rooms", true},
      {"APP://localhost/", true},
      {"app://localhost?x", true},
      {std::nullopt, false},
      {"", false},
      {"null", false},
      {"app://localhost.evil.example/", false},
      {"app://evil@localhost/", false},
      {"app://localhost:8080/", false},
      {"app://LOCALHOST/", false},
      {"app:localhost", false},
      {"https://localhost/", false},
      {"ipc://localhost/list_agents", false},
      {"about:blank", false},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> frame =
        c.frame ? std::optional<std::string_view>(*c.frame) : std::nullopt;
    const Origin o = classify_origin(frame, own_origins);
    EXPECT_EQ(o.is_local(), c.local) << c.frame.value_or("<missing>");
    // The URL is kept as given whatever the verdict, and a missing frame becomes an empty string.
    EXPECT_EQ(o.url, c.frame.value_or(""));
  }
  EXPECT_FALSE(Origin{}.is_local());
}

}  // namespace
}  // namespace permissions
