// How answers become results: the needs-you fallback matrix, decisions that
// the coordinator accepted with an empty answer, job creation step by step,
// and coordinators that stay silent, trickle, send too much or send garbage.

#include "missions/jobs.hpp"
#include "workspace.hpp"

namespace {

using missions_test::J;

// Tests of this fixture script the fake coordinator, run a command by name and compare the text
// that comes back: the answer as compact JSON, or a line that begins with "error: ".
class Answers : public missions_test::Workspace {};

// A rule answering `path` with a status and a body (text, or JSON when not a string).
J rule(const char* method, const std::string& path, int status, J body) {
  // The outer braces become a JSON object because each inner pair starts with a string. A body
  // given as a string stays raw text, which lets a case send HTML, cut-off JSON or nothing.
  return {{"method", method}, {"path", path}, {"status", status}, {"body", std::move(body)}};
}

// The fallback depends on the shape of the answer as well as its status. A 404, a 405, an empty
// 204, a page of HTML and a 200 whose "items" is missing or not an array all lead to the legacy
// route. A 401, 403 or 500 is reported at once, because there the unified route exists and has
// refused or failed. The row with next, items and a also pins that extra members and their order
// survive.
TEST_F(Answers, NeedsYouListFallsBackOnlyWhereTheUnifiedRouteIsMissingOrNotAList) {
  // lines() shows the query as well, so this pins the view and the limit that the legacy request
  // carries.
  const std::string legacy = "GET /work/needs-you?view=actionable&limit=25";
  struct Case {
    int status;
    J body;
    const char* result;
    // True when a second request, to the legacy route, is expected after the first.
    bool legacy;
  } cases[] = {
      {200, J::parse(R"({"items":[]})"), R"({"items":[]})", false},
      {200, J::parse(R"({"next":"c2","items":[{"id":"n1"}],"a":1})"),
       R"({"next":"c2","items":[{"id":"n1"}],"a":1})", false},
      {200, "<html>proxy</html>", R"({"items":["L"],"legacy":true})", true},
      {200, J::parse(R"({"items":null})"), R"({"items":["L"],"legacy":true})", true},
      {200, J::parse(R"({"items":{}})"), R"({"items":["L"],"legacy":true})", true},
      {200, J::parse(R"([{"id":"n1"}])"), R"({"items":["L"],"legacy":true})", true},
      {204, "", R"({"items":["L"],"legacy":true})", true},
      {404, J::parse(R"({"detail":"Not Found"})"), R"({"items":["L"],"legacy":true})", true},
      {405, "", R"({"items":["L"],"legacy":true})", true},
      {401, J::parse(R"({"detail":"x"})"), "error: session expired — sign in again", false},
      {403, "", "error: /me/needs-you returned 403 Forbidden", false},
      {500, J::parse(R"({"detail":"boom"})"), "error: boom", false},
      {500, "", "error: /me/needs-you returned 500 Internal Server Error", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.status) + " " + k.body.dump());
    fresh();
    c().script(rule("GET", "/me/needs-you", k.status, k.body));
    // The legacy rule is scripted for every case, so an unwanted fallback gets a good answer and
    // shows up as a wrong result and an extra line. For the 404 row its needs_you list ["L"]
    // becomes {"items":["L"],"legacy":true}.
    c().script(rule("GET", "/work/needs-you", 200, J::parse(R"({"needs_you":["L"]})")));
    EXPECT_EQ(run("needs_you_list"), k.result);
    std::vector<std::string> want{"GET /me/needs-you"};
    if (k.legacy) want.push_back(legacy);
    EXPECT_EQ(lines(), want);
  }
}

// The legacy answer is rewritten to one "items" member plus the legacy mark. needs_you wins by
// being present, not by being useful: with needs_you null and items [3] the result is null, not
// [3]. An answer with neither member, such as [1,2], 7 or an empty 204, gives an empty list. HTML
// is an error here, although on the unified route it only causes the fallback, since there is no
// further route to try.
TEST_F(Answers, TheLegacyListIsTakenFromNeedsYouThenItems) {
  struct Case {
    int status;
    J body;
    const char* result;
  } cases[] = {
      {200, J::parse(R"({"needs_you":[1,2],"items":[3]})"), R"({"items":[1,2],"legacy":true})"},
      {200, J::parse(R"({"needs_you":null,"items":[3]})"), R"({"items":null,"legacy":true})"},
      {200, J::parse(R"({"items":[3],"other":1})"), R"({"items":[3],"legacy":true})"},
      {200, J::parse(R"([1,2])"), R"({"items":[],"legacy":true})"},
      {200, 7, R"({"items":[],"legacy":true})"},
      {204, "", R"({"items":[],"legacy":true})"},
      {200, "<html></html>", "error: error decoding response body"},
      {401, "", "error: session expired — sign in again"},
      {503, "", "error: /work/needs-you returned 503 Service Unavailable"},
      {409, J::parse(R"({"detail":"busy"})"), "error: busy"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.status) + " " + k.body.dump());
    fresh();
    // The 404 forces the fallback, so each row below tests the legacy answer alone.
    c().script(rule("GET", "/me/needs-you", 404, ""));
    c().script(rule("GET", "/work/needs-you", k.status, k.body));
    EXPECT_EQ(run("needs_you_list"), k.result);
    // One request to each route, also when the legacy one fails: nothing is retried.
    EXPECT_EQ(sent().size(), 2u);
  }
}

// The page picks its next decision route from these texts: 404 (and a
// decoding failure) sends it to the inbox route, 409 stops it, and an
// accepted empty answer must read as success so nothing is sent twice.
TEST_F(Answers, DecisionsMapEveryAnswerOnceAndAnAcceptedEmptyAnswerIsSuccess) {
  // "approve" is the word both commands accept; their negative words differ. bindingDigest and
  // expectedVersion are left out because this command takes them as optional, while the inbox
  // command below is given its digest.
  const J needs = {{"itemId", "n1"}, {"decision", "approve"}};
  const J inbox = {
      {"runId", "r1"}, {"approvalId", "a1"}, {"decision", "approve"}, {"bindingDigest", "d"}};
  // The two results differ only in the label, "decide" or "decide approval", and only when the
  // refusal brings no detail of its own. A body of nothing but spaces and line breaks counts as
  // empty, so 200 with "  \r\n" reads as null just as 204 does.
  struct Case {
    int status;
    J body;
    const char* needs_result;
    const char* inbox_result;
  } cases[] = {
      {204, "", "null", "null"},
      {200, "  \r\n", "null", "null"},
      {202, J::parse(R"({"state":"approved"})"), R"({"state":"approved"})",
       R"({"state":"approved"})"},
      {404, "", "error: decide returned 404 Not Found",
       "error: decide approval returned 404 Not Found"},
      {405, "", "error: decide returned 405 Method Not Allowed",
       "error: decide approval returned 405 Method Not Allowed"},
      {409, "", "error: decide returned 409 Conflict",
       "error: decide approval returned 409 Conflict"},
      {409, J::parse(R"({"detail":"version moved"})"), "error: version moved",
       "error: version moved"},
      {200, "<html>sign in</html>", "error: error decoding response body",
       "error: error decoding response body"},
      {401, J::parse(R"({"detail":"other"})"), "error: session expired — sign in again",
       "error: session expired — sign in again"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.status) + " " + k.body.dump());
    fresh();
    // Both routes give the same answer, so any difference between the results comes from the
    // command itself.
    c().script(rule("POST", "/me/needs-you/n1/decision", k.status, k.body));
    c().script(rule("POST", "/me/inbox/approvals/r1/a1/decision", k.status, k.body));
    EXPECT_EQ(run("needs_you_decide", needs), k.needs_result);
    EXPECT_EQ(run("decide_inbox_approval", inbox), k.inbox_result);
    // Each command sends exactly one request to its own route. Neither tries the other's route
    // after a 404; that choice stays with the page.
    EXPECT_EQ(lines(), (std::vector<std::string>{"POST /me/needs-you/n1/decision",
                                                 "POST /me/inbox/approvals/r1/a1/decision"}));
  }
}

// Each command meets five answers in turn: a refusal without a body, one with a detail, a 401, an
// empty success and broken JSON. The ids are single letters that need no escaping, so only the
// mapping of the answer is under test.
TEST_F(Answers, EveryOtherCommandMapsRefusalsWithItsOwnLabel) {
  struct Case {
    const char* command;
    J args;
    const char* method;
    const char* path;
    // The words put before "returned 409 Conflict". fetch_inbox and list_jobs use their path here,
    // while their transport errors, tested further down, say "fetch inbox" and "list jobs".
    const char* label;
  } cases[] = {
      {"fetch_inbox", J::object(), "GET", "/me/inbox", "/me/inbox"},
      {"mark_inbox_read", J::object(), "POST", "/me/inbox/read", "mark inbox read"},
      {"create_mission", {{"spec", J::object()}}, "POST", "/missions", "create Mission"},
      {"set_mission_state",
       {{"missionId", "m"}, {"state", "s"}, {"expectedVersion", 1}},
       "POST",
       "/missions/m/state",
       "set Mission state"},
      {"adjust_mission_budget",
       {{"missionId", "m"}, {"domain", "d"}, {"amount", 1}, {"purpose", "p"}},
       "POST",
       "/missions/m/budgets/adjust",
       "adjust Mission budget"},
      {"decide_mission_approval",
       {{"missionId", "m"},
        {"approvalId", "a"},
        {"decision", "d"},
        {"expectedVersion", 1},
        {"note", ""}},
       "POST",
       "/missions/m/approvals/a/decision",
       "decide Mission approval"},
      {"verify_mission_external_action",
       {{"missionId", "m"},
        {"actionId", "a"},
        {"state", "s"},
        {"expectedVersion", 1},
        {"note", ""}},
       "POST",
       "/missions/m/external-actions/a/state",
       "verify Mission external action"},
      {"reconcile_mission_external_action",
       {{"missionId", "m"}, {"actionId", "a"}, {"expectedVersion", 1}},
       "POST",
       "/missions/m/external-actions/a/reconcile",
       "reconcile Mission external action"},
      {"reverse_mission_external_action",
       {{"missionId", "m"}, {"actionId", "a"}, {"expectedVersion", 1}, {"reason", ""}},
       "POST",
       "/missions/m/external-actions/a/reverse",
       "reverse Mission external action"},
      {"reconcile_mission_compute",
       {{"missionId", "m"}, {"reconciliationId", "c"}},
       "POST",
       "/missions/m/compute-reconciliations/c/reconcile",
       "reconcile Mission compute"},
      {"resolve_mission_compute",
       {{"missionId", "m"},
        {"reconciliationId", "c"},
        {"resolution", "r"},
        {"expectedVersion", 1},
        {"note", ""}},
       "POST",
       "/missions/m/compute-reconciliations/c/resolve",
       "resolve Mission compute"},
      {"list_mission_goal_proposals", J::object(), "GET", "/me/mission-goal-proposals",
       "list Mission goal proposals"},
      {"decide_mission_goal_proposal",
       {{"proposalId", "p"}, {"decision", "d"}, {"note", ""}},
       "POST",
       "/me/mission-goal-proposals/p/decision",
       "decide Mission goal proposal"},
      {"get_agency_charter", J::object(), "GET", "/me/agency-charter", "get Agency Charter"},
      {"set_agency_charter",
       {{"charter", J::object()}, {"expectedVersion", 1}},
       "PUT",
       "/me/agency-charter",
       "set Agency Charter"},
      {"list_jobs", J::object(), "GET", "/jobs", "/jobs"},
      {"get_job", {{"jobId", "j"}}, "GET", "/jobs/j", "get job"},
      {"pause_job", {{"jobId", "j"}, {"paused", true}}, "POST", "/jobs/j/pause", "pause Job"},
      {"stop_job", {{"jobId", "j"}, {"reason", "r"}}, "POST", "/jobs/j/cancel", "stop work"},
      {"post_job_message",
       {{"jobId", "j"}, {"text", "t"}},
       "POST",
       "/jobs/j/messages",
       "post Job message"},
      {"submit_report", {{"payload", J::object()}}, "POST", "/me/issues", "submit report"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.command);
    fresh();
    // The rules pile up within a case, and the newest one answers first, so each script() call
    // replaces the answer before it without a new fresh().
    c().script(rule(k.method, k.path, 409, ""));
    EXPECT_EQ(run(k.command, k.args), std::string("error: ") + k.label + " returned 409 Conflict");
    // A detail from the coordinator replaces the whole text, label and status included.
    c().script(rule(k.method, k.path, 422, J::parse(R"({"detail":"bad word"})")));
    EXPECT_EQ(run(k.command, k.args), "error: bad word");
    // A 401 is the exception: its detail is dropped for the sign-in text, the same for every
    // command.
    c().script(rule(k.method, k.path, 401, J::parse(R"({"detail":"bad word"})")));
    EXPECT_EQ(run(k.command, k.args), "error: session expired — sign in again");
    c().script(rule(k.method, k.path, 204, ""));
    EXPECT_EQ(run(k.command, k.args), "null");
    // The object is cut off after the colon, so a 200 status alone does not make a success.
    c().script(rule(k.method, k.path, 200, "{\"a\":"));
    EXPECT_EQ(run(k.command, k.args), "error: error decoding response body");
    // Five runs gave five requests, so no refusal or decoding error is retried behind the caller's
    // back.
    EXPECT_EQ(sent().size(), 5u);
  }
}

// The silent and trickling coordinators are ended by the one-shot bound, as
// the time-out's own text says: the trickle would have been a whole answer
// in 7 s. A call that hangs is ended by the run's time-out.
TEST_F(Answers, HostileCoordinatorsEndInBoundedClearErrors) {
  // The brackets balance, so this is well-formed JSON, and at 400000 bytes it is far below the
  // limit of 16777216 (16 * 1024 * 1024). Only its depth is left as the reason for the decoding
  // error. It is held as a string and never parsed by the test itself.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  struct Case {
    J rule;
    const char* command;
    // Only the start is compared because the tail of a transport error is not fixed. For the cut
    // answer nothing after the command's label is pinned.
    const char* want_start;
  } cases[] = {
      {{{"path", "/me/inbox"}, {"stall", "head"}},
       "fetch_inbox",
       "error: fetch inbox: Timeout was reached: "},
      {{{"path", "/jobs"}, {"stall", "after-head"}},
       "list_jobs",
       "error: list jobs: Timeout was reached: "},
      {{{"path", "/me/agency-charter"},
        {"trickle", {{"data", "{\"a\":1}"}, {"interval_ms", 1000}}}},
       "get_agency_charter",
       "error: get Agency Charter: Timeout was reached: "},
      {{{"path", "/me/mission-goal-proposals"},
        {"cut", true},
        {"body", J::parse(R"({"proposals":[1,2,3,4]})")}},
       "list_mission_goal_proposals",
       "error: list Mission goal proposals: "},
      {{{"path", "/jobs"}, {"endless", "x"}},
       "list_jobs",
       "error: list jobs: response body exceeds 16777216 bytes"},
      {{{"path", "/jobs"}, {"body", "{\"jobs\":[]} trailing"}},
       "list_jobs",
       "error: error decoding response body"},
      {{{"path", "/jobs"}, {"body", deep}}, "list_jobs", "error: error decoding response body"},
      {{{"path", "/jobs"},
        {"status", 500},
        {"body", std::string(30000, '[') + std::string(30000, ']')}},
       "list_jobs",
       "error: /jobs returned 500 Internal Server Error"},
      {{{"path", "/me/needs-you"}, {"stall", "head"}},
       "needs_you_list",
       "error: needs you: Timeout was reached: "},
  };
  for (const auto& k : cases) {
    // The trace and the failure text are shortened because the deeply nested rule alone would
    // print 400000 brackets.
    SCOPED_TRACE(k.rule.dump().substr(0, 120));
    fresh();
    c().script(k.rule);
    const std::string out = run(k.command);
    EXPECT_TRUE(out.starts_with(k.want_start)) << out.substr(0, 200);
    EXPECT_EQ(sent().size(), 1u);  // a silent unified route is no reason to ask the legacy one
  }
}

TEST_F(Answers, CreateJobCreatesAddsEachAgentAndStartsStoppingAtTheFirstFailure) {
  // "scout" is listed twice on purpose: duplicates are not merged, so three agents give three
  // member requests and three candidates at kickoff.
  const J args = {{"title", "T"},
                  {"goal", "G"},
                  {"kind", "K"},
                  {"privacyBoundary", "P"},
                  {"agents", J::array({"scout", "ada", "scout"})}};
  fresh();
  // The id holds a slash, so every later path must carry it as j%2F1; unescaped it would name
  // another route.
  c().script(rule("POST", "/jobs", 201, J::parse(R"({"id":"j/1"})")));
  c().script(rule("POST", "/jobs/j%2F1/members", 204, ""));  // accepted, nothing to say
  // The result is the inner "job" object, with its members in the order sent, not the wrapper
  // around it.
  c().script(rule("POST", "/jobs/j%2F1/kickoff", 200, J::parse(R"({"job":{"z":1,"id":"j/1"}})")));
  EXPECT_EQ(run("create_job", args), R"({"z":1,"id":"j/1"})");
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "POST /jobs", "POST /jobs/j%2F1/members", "POST /jobs/j%2F1/members",
                         "POST /jobs/j%2F1/members", "POST /jobs/j%2F1/kickoff"}));
  auto got = sent();
  auto created = J::parse(got[0]["body"].get<std::string>());
  // The reference differs on every run, so its prefix and length are checked and it is then
  // erased, which lets the rest be compared as exact text. The 43 characters are 7 for "native:"
  // and 36 for a UUID in text form.
  const std::string ref = created["client_ref"];
  EXPECT_TRUE(ref.starts_with("native:")) << ref;
  EXPECT_EQ(ref.size(), 43u);
  created.erase("client_ref");
  // The goal is sent twice, as the goal and as the definition of done.
  EXPECT_EQ(created.dump(),
            R"({"acceptance_tests":{"definition_of_done":"G","owner_review_required":true},)"
            R"("budget":{},"goal":"G","kind":"K","origin_kind":"chat","policy":{},)"
            R"("privacy_boundary":"P","title":"T","visibility":"members"})");
  // Request 0 creates the job, 1 to 3 add the members and 4 is the kickoff, so this is the
  // repeated "scout".
  EXPECT_EQ(got[3]["body"], R"({"permissions":["read","comment","work"],"principal_id":"scout",)"
                            R"("principal_kind":"agent","role":"participant"})");
  EXPECT_EQ(got[4]["body"], R"({"candidate_agents":["scout","ada","scout"]})");

  // The second member is refused: no third member, no kickoff.
  fresh();
  c().script(rule("POST", "/jobs", 201, J::parse(R"({"id":"j2"})")));
  c().script(rule("POST", "/jobs/j2/members", 403, ""));
  // Scripted last, this rule answers first and is used up after one request. It accepts "scout";
  // "ada" then meets the 403 scripted before it.
  c().script(
      {{"method", "POST"}, {"path", "/jobs/j2/members"}, {"body", J::object()}, {"times", 1}});
  EXPECT_EQ(run("create_job", args), "error: add Job member returned 403 Forbidden");
  EXPECT_EQ(lines(), (std::vector<std::string>{"POST /jobs", "POST /jobs/j2/members",
                                               "POST /jobs/j2/members"}));

  // Jobs without agents, so the kickoff follows the creation directly. A numeric id counts as no
  // id, and so does an empty answer, and both end after one request. A kickoff answer without
  // "job" is returned whole, while a null "job" or an empty answer gives null.
  struct Case {
    J created;
    J kickoff;
    const char* result;
    std::size_t requests;
  } cases[] = {
      {J::parse(R"({"id":12})"), J::object(), "error: create job returned no id", 1},
      {"", J::object(), "error: create job returned no id", 1},
      {J::parse(R"({"id":"j3"})"), J::parse(R"({"ok":true})"), R"({"ok":true})", 2},
      {J::parse(R"({"id":"j3"})"), J::parse(R"({"job":null})"), "null", 2},
      {J::parse(R"({"id":"j3"})"), "", "null", 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.created.dump() + " " + k.kickoff.dump());
    fresh();
    // The only strings in the table are empty ones, so a string stands for an answer without a
    // body and is sent as 204.
    c().script(rule("POST", "/jobs", k.created.is_string() ? 204 : 201, k.created));
    c().script(rule("POST", "/jobs/j3/kickoff", k.kickoff.is_string() ? 204 : 200, k.kickoff));
    J none = args;
    none["agents"] = J::array();
    EXPECT_EQ(run("create_job", none), k.result);
    EXPECT_EQ(sent().size(), k.requests);
    // Request 1 exists only when the creation gave a usable id. The empty candidate list is still
    // sent, not left out.
    if (k.requests == 2) {
      EXPECT_EQ(sent()[1]["body"], R"({"candidate_agents":[]})");
    }
  }
}

// Creating a job step by step on the road, without the command around it.
class JobCreation : public ::testing::Test {
 protected:
  // The peer is shared by the tests, so requests recorded by an earlier test would otherwise be
  // counted in this one.
  void SetUp() override { c().reset(); }
  static fixture::Peer& c() { return fixture::Peer::coordinator(); }
};

TEST_F(JobCreation, CreateJobSendsCreateMembersAndKickoffInOrder) {
  c().script({{"method", "POST"}, {"path", "/jobs"}, {"body", {{"id", "j/1"}}}});
  // Without a "times" limit this rule answers both member requests.
  c().script({{"method", "POST"}, {"path", "/jobs/j%2F1/members"}, {"body", J::object()}});
  c().script({{"method", "POST"},
              {"path", "/jobs/j%2F1/kickoff"},
              {"body", {{"job", {{"id", "j/1"}, {"state", "running"}}}}}});
  // The four texts share one type, so a swapped pair would still compile; the distinct letters
  // make it show in the body checked below.
  auto job = missions::create_job({c().base(), "cvs1_t"}, "T", "G", "K", "P", {"scout", "ada"});
  ASSERT_TRUE(job.ok()) << job.error();
  // The state "running" occurs only in the kickoff answer, which proves that the result is taken
  // from there and not from the creation.
  EXPECT_EQ(job->dump(), R"({"id":"j/1","state":"running"})");
  EXPECT_EQ(c().lines(),
            (std::vector<std::string>{"POST /jobs", "POST /jobs/j%2F1/members",
                                      "POST /jobs/j%2F1/members", "POST /jobs/j%2F1/kickoff"}));
  auto recorded = c().requests();
  auto create = J::parse(recorded[0]["body"].get<std::string>());
  ASSERT_TRUE(create["client_ref"].get<std::string>().starts_with("native:"));
  EXPECT_EQ(create["client_ref"].get<std::string>().size(), 7u + 36u);
  create.erase("client_ref");
  EXPECT_EQ(create.dump(),
            R"({"acceptance_tests":{"definition_of_done":"G","owner_review_required":true},)"
            R"("budget":{},"goal":"G","kind":"K","origin_kind":"chat","policy":{},)"
            R"("privacy_boundary":"P","title":"T","visibility":"members"})");
  EXPECT_EQ(recorded[2]["body"], R"({"permissions":["read","comment","work"],"principal_id":"ada",)"
                                 R"("principal_kind":"agent","role":"participant"})");
  EXPECT_EQ(recorded[3]["body"], R"({"candidate_agents":["scout","ada"]})");
}

TEST_F(JobCreation, CreateJobStopsAtTheFirstFailure) {
  c().script({{"method", "POST"}, {"path", "/jobs"}, {"body", {{"id", "j1"}}}});
  // Newest rules answer first: one success, then 403.
  c().script({{"method", "POST"}, {"path", "/jobs/j1/members"}, {"status", 403}});
  c().script(
      {{"method", "POST"}, {"path", "/jobs/j1/members"}, {"body", J::object()}, {"times", 1}});
  // "a1" is accepted and "a2" refused, which makes three requests: the creation and two members,
  // with no kickoff.
  auto job = missions::create_job({c().base(), "b"}, "t", "g", "k", "p", {"a1", "a2"});
  ASSERT_FALSE(job.ok());
  EXPECT_EQ(job.error(), "add Job member returned 403 Forbidden");
  EXPECT_EQ(c().lines().size(), 3u);

  c().reset();
  // An agent is passed here so that going on with the number 12 as an id would show as a second
  // request.
  c().script({{"method", "POST"}, {"path", "/jobs"}, {"body", {{"id", 12}}}});
  auto numeric = missions::create_job({c().base(), "b"}, "t", "g", "k", "p", {"a1"});
  ASSERT_FALSE(numeric.ok());
  EXPECT_EQ(numeric.error(), "create job returned no id");
  EXPECT_EQ(c().lines().size(), 1u);

  c().reset();
  c().script({{"method", "POST"}, {"path", "/jobs"}, {"body", {{"id", ".."}}}});
  EXPECT_FALSE(missions::create_job({c().base(), "b"}, "t", "g", "k", "p", {}).ok());
  EXPECT_EQ(c().lines().size(), 1u);  // a ".." id never reaches a URL

  c().reset();
  c().script({{"method", "POST"}, {"path", "/jobs"}, {"body", {{"id", "j2"}}}});
  c().script({{"method", "POST"}, {"path", "/jobs/j2/kickoff"}, {"body", {{"ok", true}}}});
  auto whole = missions::create_job({c().base(), "b"}, "t", "g", "k", "p", {});
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->dump(), R"({"ok":true})");
  EXPECT_EQ(c().lines(), (std::vector<std::string>{"POST /jobs", "POST /jobs/j2/kickoff"}));
}

}  // namespace
