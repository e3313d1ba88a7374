// Every command of the area against the fake coordinator: the exact method,
// escaped path, query and body it sends, the answer passed on as sent, and
// the checks that send nothing at all.
#include <optional>

#include "workspace.hpp"

namespace {

using missions_test::J;

// Adds nothing to the shared workspace fixture; it only gives these tests a suite name of their
// own.
class Commands : public missions_test::Workspace {};

// An answer whose members are not in sorted order, so a re-sorted result shows.
const J kAnswer = J::parse(R"({"z":1,"a":[2,{"y":null,"b":"x"}]})");

// Besides the route, the rows pin which values are passed on unchecked. States and decisions such
// as "whatever" or an empty text go out as given, and versions may be zero or negative. The two
// words of needs_you_decide and decide_inbox_approval are checked, as the next test shows.
TEST_F(Commands, EachSendsItsMethodPathQueryAndBodyAndAnswersAsSent) {
  struct Case {
    const char* command;
    // Optional arguments may be left out or be null with the same effect: both needs_you_decide
    // forms send binding_digest and expected_version as null. decide_mission_goal_proposal
    // differs, for a missing mission id goes out as an empty text.
    J args;
    const char* method;
    // The path as it goes over the wire, with each id escaped as one segment. For "it/1 ?#%" the
    // slash becomes %2F, the space %20, the question mark %3F, the hash %23 and the percent sign
    // %25, which gives it%2F1%20%3F%23%25. Letters, digits, "-" and "_" stay as they are, as in
    // x_1-A.
    const char* path;
    // Compared as exact text, with the members sorted by name even where the arguments are not: a
    // charter given as mode, limits is sent as limits, mode. A conclusion made only of white
    // space, including U+00A0, U+3000 and U+2028, is sent as {}, while "  shipped  " keeps its
    // spaces inside "summary". A null payload is the four-letter body null, which is not the same
    // as no body.
    std::optional<std::string> body;  // none: no body at all
    std::string query = "";
    // needs_you_list needs its own answer because kAnswer has no "items" array; with kAnswer the
    // command would go on to the legacy route and send a second request.
    J answer = kAnswer;
  } cases[] = {
      {"needs_you_list", J::object(), "GET", "/me/needs-you", std::nullopt, "",
       J::parse(R"({"z":1,"items":[],"a":2})")},
      {"needs_you_decide",
       {{"itemId", "it/1 ?#%"}, {"decision", "approve"}},
       "POST",
       "/me/needs-you/it%2F1%20%3F%23%25/decision",
       R"({"binding_digest":null,"decision":"approve","expected_version":null})"},
      {"needs_you_decide",
       {{"itemId", "n1"},
        {"decision", "decline"},
        {"bindingDigest", "sha256:d"},
        {"expectedVersion", -5}},
       "POST",
       "/me/needs-you/n1/decision",
       R"({"binding_digest":"sha256:d","decision":"decline","expected_version":-5})"},
      {"needs_you_decide",
       {{"itemId", "n1"},
        {"decision", "approve"},
        {"bindingDigest", nullptr},
        {"expectedVersion", nullptr}},
       "POST",
       "/me/needs-you/n1/decision",
       R"({"binding_digest":null,"decision":"approve","expected_version":null})"},
      {"fetch_inbox", J::object(), "GET", "/me/inbox", std::nullopt},
      {"mark_inbox_read", J::object(), "POST", "/me/inbox/read",
       R"({"agent":null,"room_id":null})"},
      {"mark_inbox_read",
       {{"agent", "https://c.example/a/scout/"}, {"roomId", "r 1"}},
       "POST",
       "/me/inbox/read",
       R"({"agent":"https://c.example/a/scout/","room_id":"r 1"})"},
      {"decide_inbox_approval",
       {{"runId", "run/1"}, {"approvalId", "ap 2"}, {"decision", "reject"}, {"bindingDigest", "d"}},
       "POST",
       "/me/inbox/approvals/run%2F1/ap%202/decision",
       R"({"binding_digest":"d","decision":"reject"})"},
      {"create_mission", {{"spec", J::object()}}, "POST", "/missions", "{}"},
      {"create_mission",
       {{"spec", {{"title", "T"}, {"budget", {{"usd", 5.0}}}, {"agents", J::array({"a"})}}}},
       "POST",
       "/missions",
       R"({"agents":["a"],"budget":{"usd":5.0},"title":"T"})"},
      {"set_mission_state",
       {{"missionId", "m/1"},
        {"state", "paused"},
        {"expectedVersion", 0},
        {"conclusion", " \n\t "}},
       "POST",
       "/missions/m%2F1/state",
       R"({"acceptance_evidence":{},"blocker":{},"conclusion":{},"expected_version":0,"state":"paused"})"},
      {"set_mission_state",
       {{"missionId", "m1"},
        {"state", "done"},
        {"expectedVersion", -3},
        {"conclusion", "  shipped  "}},
       "POST",
       "/missions/m1/state",
       R"({"acceptance_evidence":{},"blocker":{},"conclusion":{"summary":"  shipped  "},"expected_version":-3,"state":"done"})"},
      {"set_mission_state",
       {{"missionId", "m1"}, {"state", "running"}, {"expectedVersion", 9}, {"conclusion", nullptr}},
       "POST",
       "/missions/m1/state",
       R"({"acceptance_evidence":{},"blocker":{},"conclusion":{},"expected_version":9,"state":"running"})"},
      {"set_mission_state",
       {{"missionId", "m1"},
        {"state", ""},
        {"expectedVersion", 9},
        {"conclusion", "\u00a0\u3000\u2028"}},
       "POST",
       "/missions/m1/state",
       R"({"acceptance_evidence":{},"blocker":{},"conclusion":{},"expected_version":9,"state":""})"},
      {"decide_mission_approval",
       {{"missionId", "m1"},
        {"approvalId", "a/1"},
        {"decision", "whatever"},
        {"expectedVersion", 7},
        {"note", ""}},
       "POST",
       "/missions/m1/approvals/a%2F1/decision",
       R"({"decision":"whatever","expected_version":7,"note":""})"},
      {"verify_mission_external_action",
       {{"missionId", "m1"},
        {"actionId", "x_1-A"},
        {"state", "verified"},
        {"expectedVersion", -1},
        {"note", ""}},
       "POST",
       "/missions/m1/external-actions/x_1-A/state",
       R"({"expected_version":-1,"receipt":{},"result":{},"state":"verified","verification":{"note":"","source":"native-sponsor-control"}})"},
      {"reconcile_mission_external_action",
       {{"missionId", "m1"}, {"actionId", "x#1"}, {"expectedVersion", 3}},
       "POST",
       "/missions/m1/external-actions/x%231/reconcile",
       R"({"expected_version":3})"},
      {"reverse_mission_external_action",
       {{"missionId", "m1"}, {"actionId", "x1"}, {"expectedVersion", 3}, {"reason", ""}},
       "POST",
       "/missions/m1/external-actions/x1/reverse",
       R"({"expected_version":3,"reason":""})"},
      {"reconcile_mission_compute",
       {{"missionId", "m1"}, {"reconciliationId", "c?1"}},
       "POST",
       "/missions/m1/compute-reconciliations/c%3F1/reconcile",
       std::nullopt},
      {"resolve_mission_compute",
       {{"missionId", "m1"},
        {"reconciliationId", "c1"},
        {"resolution", "accept"},
        {"expectedVersion", 2},
        {"note", "n"}},
       "POST",
       "/missions/m1/compute-reconciliations/c1/resolve",
       R"({"expected_version":2,"note":"n","resolution":"accept"})"},
      {"list_mission_goal_proposals", J::object(), "GET", "/me/mission-goal-proposals",
       std::nullopt},
      {"decide_mission_goal_proposal",
       {{"proposalId", "p 1"}, {"decision", "approved"}, {"note", ""}},
       "POST",
       "/me/mission-goal-proposals/p%201/decision",
       R"({"decision":"approved","mission_id":"","note":""})"},
      {"get_agency_charter", J::object(), "GET", "/me/agency-charter", std::nullopt},
      {"set_agency_charter",
       {{"charter", nullptr}, {"expectedVersion", 4}},
       "PUT",
       "/me/agency-charter",
       R"({"charter":null,"expected_version":4})"},
      {"set_agency_charter",
       {{"charter", {{"mode", "propose"}, {"limits", {{"max", 2}, {"hidden", true}}}}},
        {"expectedVersion", 0}},
       "PUT",
       "/me/agency-charter",
       R"({"charter":{"limits":{"hidden":true,"max":2},"mode":"propose"},"expected_version":0})"},
      {"list_jobs", J::object(), "GET", "/jobs", std::nullopt},
      {"get_job", {{"jobId", "job-1_A"}}, "GET", "/jobs/job-1_A", std::nullopt},
      {"get_job", {{"jobId", "a/b?c#d%e f"}}, "GET", "/jobs/a%2Fb%3Fc%23d%25e%20f", std::nullopt},
      {"pause_job",
       {{"jobId", "j1"}, {"paused", false}},
       "POST",
       "/jobs/j1/pause",
       R"({"paused":false})"},
      {"pause_job",
       {{"jobId", "j1"}, {"paused", true}},
       "POST",
       "/jobs/j1/pause",
       R"({"paused":true})"},
      {"stop_job",
       {{"jobId", "j1"}, {"reason", ""}},
       "POST",
       "/jobs/j1/cancel",
       R"({"reason":""})"},
      {"post_job_message",
       {{"jobId", "j1"}, {"text", ""}},
       "POST",
       "/jobs/j1/messages",
       R"({"metadata":{"source":"native-chat"},"text":""})"},
      {"submit_report", {{"payload", nullptr}}, "POST", "/me/issues", "null"},
      {"submit_report",
       {{"payload",
         {{"source", "user_report"},
          {"client", {{"surface", "native"}, {"history", J::array()}}}}}},
       "POST",
       "/me/issues",
       R"({"client":{"history":[],"surface":"native"},"source":"user_report"})"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.command) + " " + k.args.dump());
    fresh();
    // The rule is tied to the escaped path, so a command that escapes an id differently does not
    // get this answer.
    c().script({{"method", k.method}, {"path", k.path}, {"body", k.answer}});
    // Compares text, not parsed values, so a change in the order of members or in the form of a
    // number fails.
    EXPECT_EQ(run(k.command, k.args), k.answer.dump());
    auto got = sent();
    // Stops the test here when the count is wrong, because the lines below index the first
    // request.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["method"], k.method);
    EXPECT_EQ(got[0]["path"], k.path);
    EXPECT_EQ(got[0]["query"], k.query);
    // Every command in the table must send the same bearer token and client version, whatever its
    // route.
    EXPECT_EQ(got[0]["headers"]["authorization"], std::string("Bearer ") + missions_test::kGlobal);
    EXPECT_EQ(got[0]["headers"]["x-corvane-client-version"], "9.9.9-test");
    // The content type is tied to the body: JSON is announced exactly when there is JSON to read,
    // and the body null counts as such.
    if (k.body) {
      EXPECT_EQ(got[0]["body"], *k.body);
      EXPECT_EQ(got[0]["headers"]["content-type"], "application/json");
    } else {
      EXPECT_EQ(got[0]["body"], "");
      // The header may be missing altogether, so it is read with an empty default; what matters is
      // only that no JSON is announced.
      EXPECT_NE(got[0]["headers"].value("content-type", ""), "application/json");
      // A POST without a body must state a length of 0, so that the receiver knows nothing
      // follows. reconcile_mission_compute is the one row that reaches this branch; the other rows
      // without a body are GET requests, which carry no length at all.
      if (std::string(k.method) == "POST") {
        EXPECT_EQ(got[0]["headers"]["content-length"], "0");
      } else {
        EXPECT_FALSE(got[0]["headers"].contains("content-length"));
      }
    }
  }
}

// Refusals of the dispatcher and of the decision checks: no request of any
// kind, not even the session's discovery.
TEST_F(Commands, RefusedCallsSendNothing) {
  // The decision words match exactly: a capital letter, a leading space or a trailing line break
  // is refused. Each command has its own negative word, so "reject" fails for needs_you_decide and
  // "decline" fails for decide_inbox_approval. Versions must be JSON integers that fit a signed
  // 64-bit value: 2.5 and "3" fail, 3.0 fails although it is whole, and 9223372036854775808 fails
  // because it is one past the largest such value. One number among the agents refuses the whole
  // create_job call.
  struct Case {
    const char* command;
    J args;
    // Only the start is compared. The rows with a bare "error: " lack a required argument and pin
    // that the call fails, not how it is worded.
    const char* error_start;
  } cases[] = {
      {"needs_you_decide",
       {{"itemId", "i"}, {"decision", "Approve"}},
       "error: decision must be approve or decline"},
      {"needs_you_decide",
       {{"itemId", "i"}, {"decision", " approve"}},
       "error: decision must be approve or decline"},
      {"needs_you_decide",
       {{"itemId", "i"}, {"decision", "reject"}},
       "error: decision must be approve or decline"},
      {"needs_you_decide",
       {{"itemId", "i"}, {"decision", "approve"}, {"expectedVersion", 2.5}},
       "error: invalid args `expectedVersion`"},
      {"needs_you_decide", {{"decision", "approve"}}, "error: "},
      {"decide_inbox_approval",
       {{"runId", "r"}, {"approvalId", "a"}, {"decision", "decline"}, {"bindingDigest", "d"}},
       "error: decision must be approve or reject"},
      {"decide_inbox_approval",
       {{"runId", "r"}, {"approvalId", "a"}, {"decision", "approve\n"}, {"bindingDigest", "d"}},
       "error: decision must be approve or reject"},
      {"set_mission_state",
       {{"missionId", "m"}, {"state", "s"}, {"expectedVersion", 2.5}},
       "error: invalid args `expectedVersion`"},
      {"set_mission_state",
       {{"missionId", "m"}, {"state", "s"}, {"expectedVersion", "3"}},
       "error: invalid args `expectedVersion`"},
      {"set_mission_state",
       {{"missionId", "m"}, {"state", "s"}, {"expectedVersion", 3.0}},
       "error: invalid args `expectedVersion`"},
      {"set_mission_state",
       {{"missionId", "m"}, {"state", "s"}, {"expectedVersion", 9223372036854775808ull}},
       "error: invalid args `expectedVersion`"},
      {"set_agency_charter",
       {{"charter", J::object()}, {"expectedVersion", 4.0}},
       "error: invalid args `expectedVersion`"},
      {"set_agency_charter", {{"expectedVersion", 4}}, "error: "},
      {"adjust_mission_budget",
       {{"missionId", "m"}, {"domain", "d"}, {"amount", "5"}, {"purpose", "p"}},
       "error: invalid args `amount`"},
      {"pause_job", {{"jobId", "j"}, {"paused", "true"}}, "error: invalid args `paused`"},
      {"get_job", {{"jobId", 5}}, "error: invalid args `jobId`"},
      {"get_job", {{"jobId", nullptr}}, "error: invalid args `jobId`"},
      {"create_job",
       {{"title", "t"},
        {"goal", "g"},
        {"kind", "k"},
        {"privacyBoundary", "p"},
        {"agents", J::array({"a", 1})}},
       "error: invalid args `agents`"},
      {"decide_mission_goal_proposal", {{"proposalId", "p"}, {"decision", "approved"}}, "error: "},
      {"submit_report", J::object(), "error: "},
      {"reconcile_mission_external_action",
       {{"missionId", "m"}, {"actionId", "a"}, {"expectedVersion", 1.5}},
       "error: invalid args `expectedVersion`"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.command) + " " + k.args.dump());
    fresh();
    const std::string out = run(k.command, k.args);
    EXPECT_TRUE(out.starts_with(k.error_start)) << out;
    // Counted on the peer itself, after a run with no rule scripted, so a request that failed
    // would be seen too.
    EXPECT_EQ(c().requests().size(), 0u);
  }
  // The words are refused the same way when nobody is signed in.
  sign_out();
  // Starts from an empty record, so that the count at the end covers the five signed-out calls
  // together.
  fresh();
  EXPECT_EQ(run("needs_you_decide", {{"itemId", "i"}, {"decision", "APPROVE"}}),
            "error: decision must be approve or decline");
  EXPECT_EQ(
      run("decide_inbox_approval",
          {{"runId", "r"}, {"approvalId", "a"}, {"decision", "decline"}, {"bindingDigest", "d"}}),
      "error: decision must be approve or reject");
  // With a valid word the same command gets as far as the session and reports that instead, so the
  // word is checked before the sign-in.
  EXPECT_EQ(run("needs_you_decide", {{"itemId", "i"}, {"decision", "approve"}}),
            "error: not signed in");
  EXPECT_EQ(run("list_jobs"), "error: not signed in");
  EXPECT_EQ(run("submit_report", {{"payload", J::object()}}), "error: not signed in");
  EXPECT_EQ(c().requests().size(), 0u);
}

// An id that would be a "." or ".." path level sends nothing to the workspace.
TEST_F(Commands, DotIdsAreRefusedBeforeSending) {
  // The rows put the dots in the first id of a path as well as in the second, since either one
  // could change the route. Escaping is no help here: a dot is a character that URLs leave
  // unescaped, so pausing the job "." would ask for /jobs/./pause, which resolves to /jobs/pause.
  struct Case {
    const char* command;
    J args;
    // The refused segment as the error quotes it, which also shows which of two ids was at fault.
    const char* dot;
  } cases[] = {
      {"needs_you_decide", {{"itemId", ".."}, {"decision", "approve"}}, ".."},
      {"decide_inbox_approval",
       {{"runId", "."}, {"approvalId", "a"}, {"decision", "approve"}, {"bindingDigest", "d"}},
       "."},
      {"decide_inbox_approval",
       {{"runId", "r"}, {"approvalId", ".."}, {"decision", "approve"}, {"bindingDigest", "d"}},
       ".."},
      {"set_mission_state", {{"missionId", "."}, {"state", "s"}, {"expectedVersion", 1}}, "."},
      {"adjust_mission_budget",
       {{"missionId", ".."}, {"domain", "d"}, {"amount", 1}, {"purpose", "p"}},
       ".."},
      {"decide_mission_approval",
       {{"missionId", "m"},
        {"approvalId", "."},
        {"decision", "d"},
        {"expectedVersion", 1},
        {"note", ""}},
       "."},
      {"verify_mission_external_action",
       {{"missionId", "m"},
        {"actionId", ".."},
        {"state", "s"},
        {"expectedVersion", 1},
        {"note", ""}},
       ".."},
      {"reconcile_mission_compute", {{"missionId", "m"}, {"reconciliationId", ".."}}, ".."},
      {"resolve_mission_compute",
       {{"missionId", "."},
        {"reconciliationId", "c"},
        {"resolution", "r"},
        {"expectedVersion", 1},
        {"note", ""}},
       "."},
      {"decide_mission_goal_proposal",
       {{"proposalId", ".."}, {"decision", "approved"}, {"note", ""}},
       ".."},
      {"get_job", {{"jobId", ".."}}, ".."},
      {"pause_job", {{"jobId", "."}, {"paused", true}}, "."},
      {"stop_job", {{"jobId", ".."}, {"reason", ""}}, ".."},
      {"post_job_message", {{"jobId", "."}, {"text", "hi"}}, "."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.command) + " " + k.args.dump());
    fresh();
    // The error is the same text for every command and has no label of its own, as it arises while
    // the URL is built and not from an answer.
    EXPECT_EQ(run(k.command, k.args),
              std::string("error: coordinator url cannot take the path segment \"") + k.dot + "\"");
    // The exact error text alone would not rule out a request made before it, so the record is
    // checked as well.
    EXPECT_TRUE(sent().empty());
  }
  // Dots inside an id are an ordinary segment.
  fresh();
  // Only a segment that is exactly one or two dots is special. Three dots go out unescaped, and
  // the scripted answer comes back as for any other id.
  c().script({{"method", "GET"}, {"path", "/jobs/..."}, {"body", J::object()}});
  EXPECT_EQ(run("get_job", {{"jobId", "..."}}), "{}");
}

}  // namespace
