// The four scheduled-task commands as the page calls them, against the fake
// coordinator: the exact request each sends, the answer passed on as sent,
// the refusal texts, and peers that stay silent, send garbage or too much.
#include "fleet/scheduled_tasks.hpp"

#include <optional>

#include "../../support/command_call.hpp"
#include "../coordinator/fixture.hpp"
#include "coordinator/resolve.hpp"
#include "dispatch/command.hpp"
#include "paths/paths.hpp"

namespace {

using fixture::J;

// The bearer that SetUp saves as the session and that the exact-request test expects back in the
// authorization header.
constexpr const char* kGlobal = "cvs1_scheduled";

// The URL builder and the answer mapper alone: no session, no network.
TEST(ScheduledTasksUrl, SegmentsTaskAndCancel) {
  // A task of nullopt asks for the agent's whole collection, while 0 is an ordinary id that ends
  // up in the path, as the last row shows. That row also pins that the base's query and fragment
  // stay behind the added segments.
  struct Case {
    const char* base;
    const char* agent;
    std::optional<std::int64_t> task;
    bool cancel;
    const char* want;
  } cases[] = {
      {"https://c.example", "scout", std::nullopt, false,
       "https://c.example/fleet/agents/scout/introspect/scheduled-tasks"},
      {"https://c.example/t/7/", "scout", std::nullopt, false,
       "https://c.example/t/7/fleet/agents/scout/introspect/scheduled-tasks"},
      {"https://c.example/t/7", "a/b c?#", std::nullopt, false,
       "https://c.example/t/7/fleet/agents/a%2Fb%20c%3F%23/introspect/scheduled-tasks"},
      {"https://c.example", "scout", 42, true,
       "https://c.example/fleet/agents/scout/introspect/scheduled-tasks/42/cancel"},
      {"https://c.example", "scout", -7, false,
       "https://c.example/fleet/agents/scout/introspect/scheduled-tasks/-7"},
      {"https://c.example", "scout", INT64_MIN, false,
       "https://c.example/fleet/agents/scout/introspect/scheduled-tasks/-9223372036854775808"},
      {"https://c.example/?q=1#f", "...", 0, false,
       "https://c.example/fleet/agents/.../introspect/scheduled-tasks/0?q=1#f"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.base) + " " + k.agent);
    auto url = fleet::scheduled_tasks_url(k.base, k.agent, k.task, k.cancel);
    ASSERT_TRUE(url.ok()) << url.error();
    // The whole URL is compared, so a base ending in a slash must not give a double one, and "a/b
    // c?#" must stay a single segment, a%2Fb%20c%3F%23, rather than split the path or open a
    // query.
    EXPECT_EQ(*url, k.want);
  }
  // Two different refusals: this text does not parse as a URL at all, while the mailto one below
  // parses but has no path that could take segments.
  auto bad = fleet::scheduled_tasks_url("not a url", "scout", std::nullopt, false);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().starts_with("coordinator URL: ")) << bad.error();
  EXPECT_EQ(fleet::scheduled_tasks_url("mailto:x@y", "scout", 1, false).error(),
            "coordinator URL cannot hold path segments");
  // A dot name would climb out of the agent's own path: refused.
  for (const char* dot : {".", ".."})
    EXPECT_EQ(fleet::scheduled_tasks_url("https://c.example", dot, std::nullopt, false).error(),
              std::string("coordinator URL cannot hold the path segment \"") + dot + "\"");
}

TEST(ScheduledTasksResponse, MapsAnswersAndRefusals) {
  // A 2xx body that is blank after trimming becomes null, and any other must be one complete JSON
  // text. For a refusal, a string under "error" wins over "detail". An "error" that is not a
  // string does not fall back to "detail": the trimmed body is shown whole. A blank body or an
  // empty "error" gives the status line instead.
  struct Case {
    long status;
    const char* body;
    const char* want;  // the value's JSON text, or "error: " + text
  } cases[] = {
      {200, R"({"z":1,"tasks":[{"id":3}],"a":null})", R"({"z":1,"tasks":[{"id":3}],"a":null})"},
      {200, R"("just text")", R"("just text")"},
      {201, "17", "17"},
      // An accepted change without a body.
      {204, "", "null"},
      {200, " \r\n", "null"},
      {200, "{not json", "error: list: invalid JSON: "},
      {200, R"({"a":1} x)", "error: list: invalid JSON: trailing characters"},
      {400, R"({"detail":"bad cron"})", "error: bad cron"},
      {409, R"({"error":"first","detail":"second"})", "error: first"},
      {422, R"({"error":5,"detail":"second"})", R"(error: {"error":5,"detail":"second"})"},
      {422, "  \n{\"detail\":[1]} \t", "error: {\"detail\":[1]}"},
      {401, R"({"detail":"token expired"})", "error: token expired"},
      {403, "  forbidden here \n", "error: forbidden here"},
      {404, "", "error: list returned 404 Not Found"},
      {500, "   ", "error: list returned 500 Internal Server Error"},
      {502, R"({"error":""})", "error: list returned 502 Bad Gateway"},
      {503, R"(["error"])", R"(error: ["error"])"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.status) + " " + k.body);
    net::Response answer;
    answer.status = k.status;
    answer.body = k.body;
    auto got = fleet::scheduled_tasks_response(answer, "list");
    // Both outcomes become one text to compare. A JSON string keeps its quotes in the dump, so an
    // answer of "just text" cannot pass for an error, and members out of sorted order show whether
    // the order was kept.
    const std::string text = got ? got->dump() : "error: " + got.error();
    // Reader messages are the reader's own; only their start is fixed here.
    if (std::string_view(k.want).starts_with("error: list: invalid JSON"))
      EXPECT_TRUE(text.starts_with(k.want)) << text;
    else
      EXPECT_EQ(text, k.want);
  }
  // Nesting past the reader's cap is refused before any value is built.
  net::Response deep;
  deep.status = 200;
  // The brackets balance, so depth is the one thing wrong with this body: 100000 arrays, each
  // inside the last. A reader that recursed without a cap could run out of stack here.
  deep.body = std::string(100000, '[') + std::string(100000, ']');
  auto got = fleet::scheduled_tasks_response(deep, "list");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().starts_with("list: invalid JSON: recursion limit")) << got.error();
}

// Runs the commands with a signed-in session and a saved coordinator, both pointing at the fake
// peer. Tests that loop over cases call fresh() per round, then add their own rule, run the
// command and look at sent().
class Commands : public fixture::KeyringTest {
 protected:
  void SetUp() override {
    fixture::KeyringTest::SetUp();
    // A skip inside the base SetUp returns from that function alone, so without this check the
    // set-up would carry on in a test already marked as skipped.
    if (IsSkipped()) return;
    auto dir = paths::config_dir();
    ASSERT_TRUE(dir.ok());
    std::filesystem::create_directories(*dir);
    // Set before anything is stored, because TearDown takes a non-empty base_ as the sign that
    // there may be a session to forget, even when a later assertion here fails.
    base_ = c().base();
    ASSERT_TRUE(coordinator::save_session(base_, kGlobal).ok());
    ASSERT_TRUE(store::save_coordinator(*dir, {base_, std::nullopt, std::nullopt}).ok());
    fresh();
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp. base_ is still empty then, and the keyring is left
    // alone.
    if (!base_.empty()) (void)vault::backend::forget(coordinator::global_session_key(base_));
  }
  static fixture::Peer& c() { return fixture::Peer::coordinator(); }

  // Legacy profile: the coordinator is its own tenant base, the global token
  // the bearer.
  void fresh() {
    // The reset has to come first, as it would otherwise drop the discovery rule added next. For
    // the same reason a test scripts its own rule after calling fresh().
    c().reset();
    // The advertised route ends in /d, yet the paths the tests expect do not, so a command sent
    // along the route instead of to the tenant base would fail them.
    c().script({{"method", "GET"},
                {"path", "/v1/cells/discovery"},
                {"body", fixture::discovery(J::array({fixture::route("direct", base_ + "/d", 1)}),
                                            5, "legacy_monolith")}});
  }

  static std::string run(std::string_view name, const J& args) {
    return command_call::answer_text(fleet::scheduled_task_commands(), name, args);
  }

  // Leaves out the discovery traffic, so a count of one means one scheduled-task request, however
  // often the cells were looked up.
  std::vector<J> sent() {
    std::vector<J> out;
    for (auto& r : c().requests())
      if (!r["path"].get<std::string>().starts_with("/v1/cells/")) out.push_back(r);
    return out;
  }

  std::string base_;
};

// The slash in the agent name "sc/out" must arrive still encoded; decoded, it would name a
// different path.
constexpr const char* kTasks = "/fleet/agents/sc%2Fout/introspect/scheduled-tasks";

TEST_F(Commands, EachSendsItsExactRequestAndAnswersAsSent) {
  // Members out of sorted order, so a re-sorted answer would show.
  const std::string answer = R"({"z":1,"tasks":[{"id":3,"b":2,"a":1}]})";
  // A body of nullopt means the request must carry neither a body nor a content type, unlike
  // cancel, which posts an explicit "{}". The create row lists title, prompt, cron, tz but expects
  // cron, prompt, title, tz: the sent text has its members sorted.
  struct Case {
    const char* command;
    J args;
    const char* path;
    const char* method;
    std::optional<std::string> body;
  } cases[] = {
      {"scheduled_tasks", {{"agentName", "sc/out"}}, kTasks, "GET", std::nullopt},
      {"create_scheduled_task",
       {{"agentName", "sc/out"},
        {"body", {{"title", "T"}, {"prompt", "p"}, {"cron", "0 9 * * 1-5"}, {"tz", "UTC"}}}},
       kTasks,
       "POST",
       R"({"cron":"0 9 * * 1-5","prompt":"p","title":"T","tz":"UTC"})"},
      {"create_scheduled_task",
       {{"agentName", "sc/out"}, {"body", "free"}},
       kTasks,
       "POST",
       R"("free")"},
      {"update_scheduled_task",
       {{"agentName", "sc/out"}, {"taskId", 42}, {"body", {{"enabled", false}}}},
       "/fleet/agents/sc%2Fout/introspect/scheduled-tasks/42",
       "POST",
       R"({"enabled":false})"},
      {"update_scheduled_task",
       {{"agentName", "sc/out"}, {"taskId", -7}, {"body", {{"enabled", true}}}},
       "/fleet/agents/sc%2Fout/introspect/scheduled-tasks/-7",
       "POST",
       R"({"enabled":true})"},
      {"cancel_scheduled_task",
       {{"agentName", "sc/out"}, {"taskId", 42}},
       "/fleet/agents/sc%2Fout/introspect/scheduled-tasks/42/cancel",
       "POST",
       "{}"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.command) + " " + k.args.dump());
    fresh();
    c().script({{"method", k.method}, {"path", k.path}, {"body", answer}});
    EXPECT_EQ(run(k.command, k.args), answer);
    auto got = sent();
    // Fatal on purpose: the checks below read got[0], which does not exist when nothing was sent.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["method"], k.method);
    EXPECT_EQ(got[0]["path"], k.path);
    EXPECT_EQ(got[0]["headers"]["authorization"], std::string("Bearer ") + kGlobal);
    EXPECT_EQ(got[0]["headers"]["x-corvane-client-version"], "9.9.9-test");
    if (k.body) {
      EXPECT_EQ(got[0]["body"], *k.body);
      EXPECT_EQ(got[0]["headers"]["content-type"], "application/json");
    } else {
      EXPECT_EQ(got[0]["body"], "");
      EXPECT_FALSE(got[0]["headers"].contains("content-type"));
    }
  }
}

// The dispatcher's argument checks and the dot names: nothing goes out.
TEST_F(Commands, RefusedCallsSendNothing) {
  // want is the start of the answer; the rows with a bare "error: " leave the wording for a
  // missing argument open. Ids are not coerced: 1.5 is not truncated, "42" is not parsed, and
  // 9223372036854775808, one past the largest int64, does not wrap to a negative id.
  struct Case {
    const char* command;
    J args;
    const char* want;
  } cases[] = {
      {"update_scheduled_task",
       {{"agentName", "a"}, {"taskId", 1.5}, {"body", J::object()}},
       "error: invalid args `taskId`"},
      {"update_scheduled_task",
       {{"agentName", "a"}, {"taskId", "42"}, {"body", J::object()}},
       "error: invalid args `taskId`"},
      {"cancel_scheduled_task",
       {{"agentName", "a"}, {"taskId", 9223372036854775808ull}},
       "error: invalid args `taskId`"},
      {"cancel_scheduled_task", {{"agentName", "a"}}, "error: "},
      {"create_scheduled_task", {{"agentName", "a"}}, "error: "},
      {"scheduled_tasks", {{"agentName", 5}}, "error: invalid args `agentName`"},
      {"scheduled_tasks",
       {{"agentName", ".."}},
       "error: coordinator URL cannot hold the path segment \"..\""},
      {"cancel_scheduled_task",
       {{"agentName", "."}, {"taskId", 1}},
       "error: coordinator URL cannot hold the path segment \".\""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.command) + " " + k.args.dump());
    fresh();
    const std::string out = run(k.command, k.args);
    EXPECT_TRUE(out.starts_with(k.want)) << out;
    EXPECT_TRUE(sent().empty());
  }
  (void)vault::backend::forget(coordinator::global_session_key(base_));
  // Forgetting the session comes after the loop, since the cases above need it to get as far as
  // their own refusals.
  fresh();
  EXPECT_EQ(run("scheduled_tasks", {{"agentName", "a"}}), "error: not signed in");
  // Looks at the raw requests rather than sent(): without a session not even discovery may be
  // asked.
  EXPECT_TRUE(c().requests().empty());
}

TEST_F(Commands, RefusalsAndEmptyAcceptsOverTheWire) {
  // The error texts begin with the command's own label in plain words, such as "update scheduled
  // task", so a command passing the wrong label shows up here.
  struct Case {
    int status;
    std::string body;
    const char* command;
    J args;
    std::string want;
  } cases[] = {
      {204, "", "cancel_scheduled_task", {{"agentName", "a"}, {"taskId", 1}}, "null"},
      {401,
       R"({"detail":"session expired"})",
       "scheduled_tasks",
       {{"agentName", "a"}},
       "error: session expired"},
      {404,
       "",
       "scheduled_tasks",
       {{"agentName", "a"}},
       "error: scheduled tasks returned 404 Not Found"},
      {500,
       "",
       "update_scheduled_task",
       {{"agentName", "a"}, {"taskId", 2}, {"body", J::object()}},
       "error: update scheduled task returned 500 Internal Server Error"},
      {200,
       "<html>",
       "create_scheduled_task",
       {{"agentName", "a"}, {"body", J::object()}},
       "error: create scheduled task: invalid JSON: "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    fresh();
    // The rule names no method and takes any path under /fleet/, so one form serves both the GET
    // and the POST commands.
    c().script({{"path", "/fleet/*"}, {"status", k.status}, {"body", k.body}});
    const std::string out = run(k.command, k.args);
    EXPECT_TRUE(out.starts_with(k.want)) << out;
    // One request, also after a 401: no retry, no re-authentication.
    EXPECT_EQ(sent().size(), 1u);
  }
}

// Hostile coordinators: the shared client's one-shot time-out (3 s in this
// process) and its body cap end every call. The silent and trickling ones
// are ended by the time-out, as its own text says: the silent ones leave it
// the only way out, and the trickle would have been a whole answer in 12 s.
// A call that hangs is ended by the run's time-out.
TEST_F(Commands, HostilePeersEndTheCall) {
  // The endless and cut rows fix just the label, not the cause. In the cut row the body is 4000
  // spaces before "{}": were a part made of blanks taken as a complete answer, it would map to
  // null like an empty accept, so the expected error shows that a broken transfer is not read as
  // success.
  struct Case {
    J rule;
    const char* want;
  } cases[] = {
      {{{"path", "/fleet/*"}, {"stall", "head"}}, "error: scheduled tasks: Timeout was reached: "},
      {{{"path", "/fleet/*"}, {"stall", "after-head"}},
       "error: scheduled tasks: Timeout was reached: "},
      {{{"path", "/fleet/*"}, {"trickle", {{"data", "{\"tasks\":[]}"}, {"interval_ms", 1000}}}},
       "error: scheduled tasks: Timeout was reached: "},
      {{{"path", "/fleet/*"}, {"endless", "[1,"}}, "error: scheduled tasks: "},
      {{{"path", "/fleet/*"}, {"cut", true}, {"body", std::string(4000, ' ') + "{}"}},
       "error: scheduled tasks: "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.rule.dump());
    fresh();
    c().script(k.rule);
    const std::string out = run("scheduled_tasks", {{"agentName", "a"}});
    EXPECT_TRUE(out.starts_with(k.want)) << out;
  }
}

}  // namespace
