// Every command through its table entry against the fake coordinator: the
// exact request, the answers, what is refused before anything is sent, and
// the bounds a hostile coordinator meets.
#include <gtest/gtest.h>

#include <string>

#include "../../support/command_call.hpp"
#include "agent_settings/commands.hpp"
#include "agent_settings/settings.hpp"
#include "dispatch/command.hpp"
#include "paths/paths.hpp"
#include "workspace.hpp"

namespace {

using fleet_test::J;

// Well-formed ids are "mpr_" and 24 lowercase hex digits. The refusal cases below use an uppercase
// and a shortened variant.
constexpr const char* kOffer = "mpr_0123456789abcdef01234567";

struct Ran {
  bool ok = false;
  std::string text;  // the answer as JSON text, or the error's text
};

class Commands : public fleet_test::Workspace {
 protected:
  // The loops below call this by hand after `reset()`, so every pass starts from the same
  // signed-in workspace and saved coordinator.
  void SetUp() override {
    fleet_test::Workspace::SetUp();
    // A skip in the base class ends only the base's own function, so it has to be checked here
    // before the rest of the setup runs.
    if (IsSkipped()) return;
    // The commands read the application's own configuration directory.
    auto app_dir = paths::config_dir();
    ASSERT_TRUE(app_dir.ok());
    std::filesystem::create_directories(*app_dir);
    // The commands find the coordinator through this saved configuration, so without it they would
    // not reach the fake one at `base_`.
    ASSERT_TRUE(store::save_coordinator(*app_dir, {base_, std::nullopt, std::nullopt}).ok());
  }

  static Ran run(const std::string& name, const J& args) {
    const auto out = command_call::run(agent_settings::commands(), name, args);
    // An error that is not a string becomes empty text, so it fails any comparison with an
    // expected message instead of throwing.
    if (!out) return {false, out.error().is_string() ? out.error().get<std::string>() : ""};
    return {true, out->text};
  }

  // Requests other than the session's discovery.
  std::vector<J> sent() {
    std::vector<J> out;
    // Discovery belongs to the session and not to the command under test, so counting it would
    // blur how many requests a command makes.
    for (auto& r : c().requests())
      if (r["path"] != "/v1/cells/discovery") out.push_back(r);
    return out;
  }
};

// Method and path serve twice: they script the fake's answer, and they are what the recorded
// request is compared with.
struct Row {
  const char* command;
  J args;
  const char* method;
  std::string path;
  std::string query;
  // Compared as a string, so key order and spacing count. An empty string means that the request
  // carries no body, which differs from "{}" and "null".
  std::string body;  // as sent
  // When set, the answer is a JSON string holding the raw body, so {"ok":true} comes back quoted
  // and escaped; otherwise it comes back as a JSON value.
  bool text_answer;  // the body handed over as one text
};

// Three tests run through this table: the exact request, the empty answer and the missing session.
// A new row is therefore checked in all three, and must hold arguments that pass validation.
std::vector<Row> rows() {
  // The arguments are chosen to show a change on the way. "  Ada   L " is trimmed and its inner
  // spaces collapsed to "Ada L"; "bob/x y" becomes one encoded segment, bob%2Fx%20y; the surface
  // "Room" does not match by case and is sent as "direct", while "room" is kept. A null memory
  // request is still sent, as the body "null".
  return {
      {"agent_settings_read",
       {{"agentName", "ada-1"}},
       "GET",
       "/fleet/agents/ada-1/effective-settings",
       "",
       "",
       false},
      {"agent_rename",
       {{"agent", "ada-1"}, {"displayName", "  Ada   L "}},
       "PATCH",
       "/fleet/agents/ada-1",
       "",
       R"({"display_name":"Ada L"})",
       false},
      {"agent_set_working_hours",
       {{"agent", "ada-1"}, {"temporalProfile", {{"night_start_hour", 22}, {"mode", "custom"}}}},
       "PATCH",
       "/fleet/agents/ada-1/policy-settings",
       "",
       R"({"temporal_profile":{"mode":"custom","night_start_hour":22}})",
       false},
      {"agent_rest",
       {{"agent", "ada-1"}},
       "POST",
       "/fleet/agents/ada-1/sleep",
       "",
       R"({"reason":"manual"})",
       false},
      {"agent_wake",
       {{"agent", "ada-1"}},
       "POST",
       "/fleet/agents/ada-1/wake",
       "",
       R"({"reason":"manual"})",
       false},
      {"agent_inference_budget",
       {{"agentName", "bob/x y"}},
       "GET",
       "/fleet/agents/bob%2Fx%20y/inference-budget",
       "",
       "",
       true},
      {"reset_agent_inference_budget",
       {{"agentName", "bob/x y"}},
       "POST",
       "/fleet/agents/bob%2Fx%20y/inference-budget/reset",
       "",
       "",
       true},
      {"agent_ai_connection",
       {{"agentName", "bob?"}},
       "GET",
       "/me/agents/bob%3F/ai-connection",
       "",
       "",
       true},
      {"agent_capabilities",
       {{"agentName", "bob#"}},
       "GET",
       "/fleet/agents/bob%23/capabilities",
       "",
       "",
       true},
      {"model_proposal",
       {{"proposalId", kOffer}, {"surface", "Room"}},
       "GET",
       std::string("/me/model-proposals/") + kOffer,
       "?surface=direct",
       "",
       true},
      {"decide_model_proposal",
       {{"proposalId", kOffer}, {"decision", "dismiss"}, {"surface", "room"}},
       "POST",
       std::string("/me/model-proposals/") + kOffer + "/dismiss",
       "",
       R"({"surface":"room"})",
       true},
      {"manage_agent_memory",
       {{"agentName", "bob"}, {"request", nullptr}},
       "POST",
       "/fleet/agents/bob/introspect/memory/manage",
       "",
       "null",
       false},
      {"wipe_agent_memory",
       {{"agentName", "bob"}},
       "POST",
       "/fleet/agents/bob/brain/wipe",
       "",
       "{}",
       false},
      {"list_agent_app_packages", J::object(), "GET", "/me/agent-app-packages", "", "", false},
      {"get_agent_app_package",
       {{"packageId", "pkg/1?x#y"}},
       "GET",
       "/me/agent-app-packages/pkg%2F1%3Fx%23y",
       "",
       "",
       false},
      {"review_agent_app_package",
       {{"packageId", "pkg_1"},
        {"status", "approved"},
        {"expectedContentHash", "sha256:ab"},
        {"note", ""},
        {"checklist", {{"source_reviewed", true}, {"extra", 1}}}},
       "POST",
       "/me/agent-app-packages/pkg_1/review",
       "",
       R"({"checklist":{"extra":1,"source_reviewed":true},"expected_content_hash":"sha256:ab","note":"","status":"approved"})",
       false},
  };
}

TEST_F(Commands, EachSendsExactlyItsRequest) {
  for (const auto& row : rows()) {
    c().reset();
    SetUp();
    // The rule names the row's own method and path, so the scripted {"ok":true} is meant for
    // exactly the request that the row expects.
    c().script({{"method", row.method}, {"path", row.path}, {"body", {{"ok", true}}}});
    auto got = run(row.command, row.args);
    ASSERT_TRUE(got.ok) << row.command << ": " << got.text;
    auto requests = sent();
    // The settings read sends its second GET beside the first.
    const std::size_t expected = std::string(row.command) == "agent_settings_read" ? 2 : 1;
    // An exact count also catches a repeated or additional request, which a search by path alone
    // would miss.
    ASSERT_EQ(requests.size(), expected) << row.command;
    // The settings read sends two requests side by side, so the row's request is found by its path
    // and not by its position.
    J* mine = nullptr;
    for (auto& r : requests)
      if (r["path"] == row.path) mine = &r;
    ASSERT_NE(mine, nullptr) << row.command;
    EXPECT_EQ((*mine)["method"], row.method) << row.command;
    EXPECT_EQ((*mine)["query"], row.query) << row.command;
    EXPECT_EQ((*mine)["body"], row.body) << row.command;
    // Each row must carry the global session's token, whether its path starts with /fleet or /me.
    EXPECT_EQ((*mine)["headers"]["authorization"], std::string("Bearer ") + fleet_test::kGlobal)
        << row.command;
    if (!row.body.empty()) {
      EXPECT_EQ((*mine)["headers"]["content-type"], "application/json") << row.command;
    }
    if (std::string(row.command) == "reset_agent_inference_budget") {
      // This is the one row that posts without a body, and it must state the zero length
      // explicitly.
      EXPECT_EQ((*mine)["headers"]["content-length"], "0");
    }
    if (row.text_answer) {
      // These commands hand the body over unparsed, so the expected text is a JSON string with its
      // inner quotes escaped.
      EXPECT_EQ(got.text, R"("{\"ok\":true}")") << row.command;
    } else if (std::string(row.command) != "agent_settings_read") {
      // The settings read is left out because it wraps its two answers in an object of its own.
      EXPECT_EQ(got.text, R"({"ok":true})") << row.command;
    }
  }
}

TEST_F(Commands, AnEmptyAcceptedAnswerIsSuccessWithNull) {
  for (const auto& row : rows()) {
    if (std::string(row.command) == "agent_settings_read") continue;  // below
    // A 204 has no body by definition, while a 200 may merely lack one. Both must give null, also
    // for the commands that otherwise return the body as text, where an empty string might be
    // expected.
    for (long status : {204L, 200L}) {
      c().reset();
      SetUp();
      c().script({{"method", row.method}, {"path", row.path}, {"status", status}});
      auto got = run(row.command, row.args);
      ASSERT_TRUE(got.ok) << row.command << " " << status << ": " << got.text;
      EXPECT_EQ(got.text, "null") << row.command << " " << status;
    }
  }
}

TEST_F(Commands, WrongWordsAndIdsAreRefusedBeforeAnyRequest) {
  // Two name rules are at work. The commands that answer "invalid" reject names such as "2ada",
  // "a.b" or 65 letters. The others accept anything that can be encoded as one path segment, so
  // they refuse only the likes of "", "." and "..": percent-encoding leaves dots unchanged, and
  // URL handling would then treat them as path steps.
  struct Case {
    const char* command;
    J args;
    std::string error;
  } cases[] = {
      {"decide_model_proposal",
       {{"proposalId", kOffer}, {"decision", "Accept"}, {"surface", "direct"}},
       "unknown decision"},
      {"decide_model_proposal",
       {{"proposalId", "mpr_0123456789ABCDEF01234567"},
        {"decision", "accept"},
        {"surface", "direct"}},
       "invalid proposal"},
      {"model_proposal", {{"proposalId", "mpr_0123"}, {"surface", "direct"}}, "invalid proposal"},
      {"agent_rename", {{"agent", "2ada"}, {"displayName", "Ada"}}, "invalid"},
      {"agent_rename", {{"agent", "ada"}, {"displayName", "Ada\tL"}}, "invalid"},
      {"agent_set_working_hours", {{"agent", "ada"}, {"temporalProfile", J::object()}}, "invalid"},
      {"agent_settings_read", {{"agentName", "a.b"}}, "invalid"},
      {"agent_rest", {{"agent", "ada.x"}}, "invalid"},
      {"agent_wake", {{"agent", std::string(65, 'a')}}, "invalid"},
      {"agent_inference_budget",
       {{"agentName", ".."}},
       "invalid Agent name \"..\": it must name one path segment"},
      {"wipe_agent_memory",
       {{"agentName", ""}},
       "invalid Agent name \"\": it must name one path segment"},
      {"get_agent_app_package",
       {{"packageId", "."}},
       "invalid App package id \".\": it must name one path segment"},
  };
  for (const auto& k : cases) {
    // Clearing the recorded requests keeps one case from being blamed for another's.
    c().reset();
    auto got = run(k.command, k.args);
    EXPECT_FALSE(got.ok) << k.command;
    EXPECT_EQ(got.text, k.error) << k.command;
    // The unfiltered list is checked here, so not even a discovery request may go out before the
    // arguments are accepted.
    EXPECT_TRUE(c().requests().empty()) << k.command << " sent a request";
  }
}

TEST_F(Commands, WithoutASessionNothingIsSent) {
  // Signing out comes before the reset, so anything it sends is not counted against the commands.
  sign_out();
  c().reset();
  for (const auto& row : rows()) {
    auto got = run(row.command, row.args);
    EXPECT_FALSE(got.ok) << row.command;
    // Five commands answer with short codes and the rest with sentences. The prefix alone cannot
    // tell them apart: `agent_capabilities`, `agent_inference_budget` and `agent_ai_connection`
    // also start with "agent_" but say "not signed in".
    const bool coded =
        std::string(row.command).starts_with("agent_") &&
        (std::string(row.command) == "agent_settings_read" ||
         std::string(row.command) == "agent_rename" ||
         std::string(row.command) == "agent_set_working_hours" ||
         std::string(row.command) == "agent_rest" || std::string(row.command) == "agent_wake");
    EXPECT_EQ(got.text, coded ? "session_expired" : "not signed in") << row.command;
  }
  // One check after the loop covers every row, because nothing is reset in between.
  EXPECT_TRUE(c().requests().empty());
}

TEST_F(Commands, RestAndWakeUseTheGlobalSessionWithoutCellRouting) {
  c().script({{"method", "POST"}, {"path", "/fleet/agents/ada/sleep"}, {"body", {{"state", "x"}}}});
  auto got = run("agent_rest", {{"agent", "ada"}});
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(got.text, R"({"state":"x"})");
  // The complete list of requests is compared, so a discovery call ahead of the POST would fail
  // the test.
  EXPECT_EQ(c().lines(), std::vector<std::string>{"POST /fleet/agents/ada/sleep"});
}

TEST_F(Commands, TheSettingsReadCombinesItsTwoAnswers) {
  const std::string eff = "/fleet/agents/ada/effective-settings";
  const std::string dir = "/fleet/agents/ada/directory-profile";
  // The two answers carry different weight. A 403 or 404 on the settings still succeeds, with null
  // settings and `manageable` false, and a failed profile only turns into null. A 401, a 409 or
  // silence on the settings fails the whole read, even though the profile answered.
  struct Case {
    const char* what;
    J settings;  // rule fields
    J profile;
    bool ok;
    std::string text;
  } cases[] = {
      {"both",
       {{"body", {{"s", 1}}}},
       {{"body", {{"summary", "Hi."}}}},
       true,
       R"({"directory_profile":{"summary":"Hi."},"effective_settings":{"s":1},"manageable":true})"},
      {"settings refused",
       {{"status", 403}},
       {{"body", {{"summary", "Hi."}}}},
       true,
       R"({"directory_profile":{"summary":"Hi."},"effective_settings":null,"manageable":false})"},
      {"settings missing",
       {{"status", 404}},
       {{"status", 500}},
       true,
       R"({"directory_profile":null,"effective_settings":null,"manageable":false})"},
      {"profile fails",
       {{"body", {{"s", 1}}}},
       {{"status", 503}},
       true,
       R"({"directory_profile":null,"effective_settings":{"s":1},"manageable":true})"},
      {"settings expired", {{"status", 401}}, {{"body", J::object()}}, false, "session_expired"},
      {"settings conflict", {{"status", 409}}, {{"body", J::object()}}, false, "conflict"},
      {"settings silent", {{"stall", "head"}}, {{"body", J::object()}}, false, "unavailable"},
  };
  // Taken by reference and not const, because the loop completes each rule in place with its
  // method and path.
  for (auto& k : cases) {
    c().reset();
    SetUp();
    k.settings["method"] = "GET";
    k.settings["path"] = eff;
    k.profile["method"] = "GET";
    k.profile["path"] = dir;
    // Both rules must be in place before the command runs, since it sends its two reads side by
    // side.
    c().script(k.settings);
    c().script(k.profile);
    auto got = run("agent_settings_read", {{"agentName", "ada"}});
    EXPECT_EQ(got.ok, k.ok) << k.what << ": " << got.text;
    EXPECT_EQ(got.text, k.text) << k.what;
  }
}

TEST_F(Commands, RefusalsBecomeTheCommandsTexts) {
  // The same status reads differently by command: a 404 is "not_allowed" for a wake,
  // "not_manageable" for the budget and a plain status line for capabilities. A `detail` that is a
  // string is passed on, as with "hash moved"; an object there, as in the memory wipe, falls back
  // to the status line.
  struct Case {
    const char* command;
    J args;
    std::string path;
    J rule;
    std::string error;
  } cases[] = {
      {"agent_rename",
       {{"agent", "ada"}, {"displayName", "Bo"}},
       "/fleet/agents/ada",
       {{"status", 409}, {"body", {{"detail", {{"code", "display_name_taken"}}}}}},
       "name_taken"},
      {"agent_rename",
       {{"agent", "ada"}, {"displayName", "Bo"}},
       "/fleet/agents/ada",
       {{"status", 422}},
       "invalid"},
      {"agent_wake",
       {{"agent", "ada"}},
       "/fleet/agents/ada/wake",
       {{"status", 404}},
       "not_allowed"},
      {"agent_inference_budget",
       {{"agentName", "ada"}},
       "/fleet/agents/ada/inference-budget",
       {{"status", 404}},
       "not_manageable"},
      {"agent_capabilities",
       {{"agentName", "ada"}},
       "/fleet/agents/ada/capabilities",
       {{"status", 404}},
       "get Agent capabilities returned 404 Not Found"},
      {"agent_ai_connection",
       {{"agentName", "ada"}},
       "/me/agents/ada/ai-connection",
       {{"status", 500}},
       "get Agent AI connection returned 500 Internal Server Error"},
      {"decide_model_proposal",
       {{"proposalId", kOffer}, {"decision", "accept"}, {"surface", "x"}},
       std::string("/me/model-proposals/") + kOffer + "/accept",
       {{"status", 409}},
       "model offer returned 409"},
      {"wipe_agent_memory",
       {{"agentName", "ada"}},
       "/fleet/agents/ada/brain/wipe",
       {{"status", 400}, {"body", {{"detail", {{"x", 1}}}}}},
       "wipe Agent memory returned 400 Bad Request"},
      {"review_agent_app_package",
       {{"packageId", "p"},
        {"status", "revoked"},
        {"expectedContentHash", "h"},
        {"note", "n"},
        {"checklist", J::object()}},
       "/me/agent-app-packages/p/review",
       {{"status", 409}, {"body", {{"detail", "hash moved"}}}},
       "hash moved"},
  };
  for (auto& k : cases) {
    k.rule["path"] = k.path;
    // Nothing is reset between cases, so both renames script the same path, and the second has to
    // meet its own 422 and not the earlier 409.
    c().script(k.rule);
    auto got = run(k.command, k.args);
    EXPECT_FALSE(got.ok) << k.command;
    EXPECT_EQ(got.text, k.error) << k.command;
  }
}

TEST_F(Commands, AHostileCoordinatorMeetsABound) {
  // The brackets balance, so this is valid JSON of only 4000 bytes, and nesting depth is the one
  // thing that can get it refused.
  const std::string deep = std::string(2000, '[') + std::string(2000, ']');
  // The same bad body has different results. Unparsable HTML fails a memory wipe, counts as an
  // empty answer for a rename, and is passed through as text by capabilities. Excessive nesting is
  // an error even for a wake, and silence or an endless body must end in an error too.
  struct Case {
    const char* what;
    const char* command;
    J args;
    std::string path;
    // The rule says how the fake misbehaves: it stalls before or after the head, cuts the body
    // short, repeats a piece without end, or sends a given body. The path is added in the loop.
    J rule;
    bool ok;
    std::string text;  // exact, or a prefix ending in ": "
  } cases[] = {
      {"silent",
       "agent_rename",
       {{"agent", "ada"}, {"displayName", "Bo"}},
       "/fleet/agents/ada",
       {{"stall", "head"}},
       false,
       "unavailable"},
      {"silent after the head",
       "agent_inference_budget",
       {{"agentName", "ada"}},
       "/fleet/agents/ada/inference-budget",
       {{"stall", "after-head"}},
       false,
       "get Agent allowance: Timeout was reached: "},
      {"silent",
       "decide_model_proposal",
       {{"proposalId", kOffer}, {"decision", "accept"}, {"surface", "direct"}},
       std::string("/me/model-proposals/") + kOffer + "/accept",
       {{"stall", "head"}},
       false,
       "accept model offer: Timeout was reached: "},
      {"cut mid-body",
       "wipe_agent_memory",
       {{"agentName", "ada"}},
       "/fleet/agents/ada/brain/wipe",
       {{"cut", true}, {"body", R"({"wiped":true,"more":"xxxxxxxx"})"}},
       false,
       "wipe Agent memory: "},
      {"endless",
       "list_agent_app_packages",
       J::object(),
       "/me/agent-app-packages",
       {{"endless", "["}},
       false,
       "list Agent App packages: "},
      {"endless",
       "agent_wake",
       {{"agent", "ada"}},
       "/fleet/agents/ada/wake",
       {{"endless", "x"}},
       false,
       "unavailable"},
      {"garbage",
       "wipe_agent_memory",
       {{"agentName", "ada"}},
       "/fleet/agents/ada/brain/wipe",
       {{"body", "<html>ok</html>"}},
       false,
       "error decoding response body"},
      {"too deep",
       "manage_agent_memory",
       {{"agentName", "ada"}, {"request", 1}},
       "/fleet/agents/ada/introspect/memory/manage",
       {{"body", deep}},
       false,
       "error decoding response body"},
      {"garbage",
       "agent_rename",
       {{"agent", "ada"}, {"displayName", "Bo"}},
       "/fleet/agents/ada",
       {{"body", "<html>ok</html>"}},
       true,
       "null"},
      // Nested past the reader's cap: refused, never read as an empty answer.
      {"too deep",
       "agent_wake",
       {{"agent", "ada"}},
       "/fleet/agents/ada/wake",
       {{"body", deep}},
       false,
       "error decoding response body: "},
      {"garbage",
       "agent_capabilities",
       {{"agentName", "ada"}},
       "/fleet/agents/ada/capabilities",
       {{"body", "<html>ok</html>"}},
       true,
       R"("<html>ok</html>")"},
  };
  for (auto& k : cases) {
    c().reset();
    // Setting up again gives each case a working session, whatever the broken exchange before it
    // left behind.
    SetUp();
    k.rule["path"] = k.path;
    c().script(k.rule);
    // Whatever the machine's load, the time-out's own text says that a bound
    // ended a silent peer; a call that hangs is ended by the run's time-out.
    auto got = run(k.command, k.args);
    EXPECT_EQ(got.ok, k.ok) << k.what << " " << k.command << ": " << got.text;
    // The ending decides the comparison. "wipe Agent memory: " is a prefix, since the transport's
    // own wording follows it, whereas "error decoding response body" without the colon must match
    // in full.
    if (k.text.ends_with(": ")) {
      EXPECT_TRUE(got.text.starts_with(k.text)) << k.what << " " << k.command << ": " << got.text;
    } else {
      EXPECT_EQ(got.text, k.text) << k.what << " " << k.command;
    }
  }
}

}  // namespace
