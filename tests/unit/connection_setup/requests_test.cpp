// The two setup commands against the fake coordinator: what each sends, the
// fixed sentences each answer becomes, the bounds a hostile coordinator
// meets, and the refusals that send nothing at all.
#include "connection_setup/requests.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "../fleet/workspace.hpp"
#include "coordinator/resolve.hpp"

namespace {

using fleet_test::J;
using namespace std::chrono_literals;
namespace cs = connection_setup;

// Both commands run with 1.5 s limits. That keeps the stalled rows short, and it must stay well
// below the 5 s delay used in the late-answer rows, or those answers would arrive in time and the
// rows would fail.
constexpr cs::Limits kShort{1500ms, 1500ms};

// Runs both commands against the workspace's directory with the short limits. A test scripts the
// coordinator through answer(), calls request() or cancel(), and then reads what went over the
// wire from sent().
class SetupRequests : public fleet_test::Workspace {
 protected:
  // The default of no body is distinct from a body holding JSON null; PostBodies passes both.
  core::Result<std::string> request(const std::string& path, const std::string& method,
                                    std::optional<nlohmann::json> body = std::nullopt) {
    return cs::connection_request(dir_, path, method, body, kShort);
  }
  core::Status cancel(const std::string& agent, const std::string& task) {
    return cs::cancel_connection_task(dir_, agent, task, kShort);
  }
  // The rule is taken by value, so filling in its method and path leaves the caller's table row
  // untouched. The table tests script the same method and path again for each row and rely on the
  // newest rule being the one that answers.
  void answer(const char* method, const std::string& path, J rule) {
    rule["method"] = method;
    rule["path"] = path;
    c().script(rule);
  }
  // Everything but the route discovery the tenant session needs.
  std::vector<J> sent() {
    // Paths are compared whole, so dropping "/me" does not drop "/me/shopify". Tests that must
    // show no traffic whatever, discovery included, look at c().requests() instead.
    std::vector<J> out;
    for (auto& r : c().requests())
      if (r["path"] != "/v1/cells/discovery" && r["path"] != "/me") out.push_back(r);
    return out;
  }
};

TEST_F(SetupRequests, AnAllowedGetReachesTheTenantBaseAndItsAnswerComesBackAsWritten) {
  // The uneven spacing and the key order are deliberate. Parsing this text and writing it out
  // again would drop the space before "z" and sort "attempt_id" ahead of "state", so the
  // comparison below passes only if the answer is handed back untouched.
  const std::string written = R"({"state":"connecting","attempt_id":"at-1", "z":[1,2]})";
  answer("GET", "/fleet/agents/bot-1/google", {{"body", written}});
  auto got = request("/fleet/agents/bot-1/google", "GET", nlohmann::json{{"ignored", true}});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, written);
  auto out = sent();
  // An ASSERT, because the lines below index the first entry and must not run on an empty list.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["method"], "GET");
  EXPECT_EQ(out[0]["query"], "");
  EXPECT_EQ(out[0]["headers"]["authorization"], std::string("Bearer ") + fleet_test::kGlobal);
  // A GET never carries the body it was given.
  EXPECT_EQ(out[0]["body"], "");
}

// The escape has to arrive as "%20": neither decoded to a space nor escaped a second time to
// "%2520". The rule is scripted without the query, which the fake records separately with its
// leading question mark.
TEST_F(SetupRequests, TheStatusQueryTravelsAsGiven) {
  answer("GET", "/me/agents/bot/setup-status", {{"body", {{"available", true}}}});
  auto got = request("/me/agents/bot/setup-status?context_id=c%201", "GET");
  ASSERT_TRUE(got.ok()) << got.error();
  auto out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["query"], "?context_id=c%201");
}

// A missing body and a JSON null are both sent as an empty object. The third body is given with
// "chat_handoff" first but goes out with "attempt_id" first, since this JSON type keeps its keys
// sorted.
TEST_F(SetupRequests, PostBodies) {
  const std::string path = "/fleet/agents/bot/workplace/accounts/slack/connect";
  answer("POST", path, {{"body", J::object()}});
  ASSERT_TRUE(request(path, "POST").ok());
  ASSERT_TRUE(request(path, "POST", nlohmann::json(nullptr)).ok());
  ASSERT_TRUE(
      request(path, "POST", nlohmann::json{{"chat_handoff", true}, {"attempt_id", "a"}}).ok());
  auto out = sent();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]["body"], "{}");
  EXPECT_EQ(out[1]["body"], "{}");
  EXPECT_EQ(out[2]["body"], R"({"attempt_id":"a","chat_handoff":true})");
  EXPECT_EQ(out[2]["headers"]["content-type"], "application/json");
}

TEST_F(SetupRequests, ABodyJustUnderTheCapIsSentAndOneByteOverIsRefusedUnsent) {
  const std::string path = "/me/connections/slack/guide";
  answer("POST", path, {{"body", J::object()}});
  // {"k":"…"} is 8 bytes around the text.
  auto body = [](std::size_t total) { return nlohmann::json{{"k", std::string(total - 8, 'x')}}; };
  // Checks the helper's own arithmetic first: 8 bytes of wrapping plus 15992 of text make 16000.
  // If that were off by one, the two sides of the cap would be tested at the wrong sizes.
  ASSERT_EQ(body(16000).dump().size(), 16000u);
  auto over = request(path, "POST", body(16001));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), cs::kUnsupported);
  // The whole request log is empty, so the size is checked before the session makes even its
  // discovery call.
  EXPECT_TRUE(c().requests().empty());
  // Also for a GET, which would not have sent it.
  auto get_over = request("/me/shopify", "GET", body(16001));
  ASSERT_FALSE(get_over.ok());
  EXPECT_EQ(get_over.error(), cs::kUnsupported);
  EXPECT_TRUE(c().requests().empty());
  ASSERT_TRUE(request(path, "POST", body(16000)).ok());
  ASSERT_EQ(sent().size(), 1u);
}

// No answer is scripted, as nothing may be sent. The last two rows show that a caller can neither
// ask for the discovery path the session itself uses nor name another host through a full address.
TEST_F(SetupRequests, RefusedPathsAndMethodsSendNothing) {
  for (auto [path, method] : std::vector<std::pair<std::string, std::string>>{
           {"/me/shopify", "get"},
           {"/me/shopify", "PUT"},
           {"/fleet/agents/bot/google/", "GET"},
           {"/fleet/agents/bot/google?x=1", "GET"},
           {"/fleet/agents/bot/google", "POST"},
           {"/fleet/agents/../google", "GET"},
           {"/me/agents/bot/setup-status?context_id=", "GET"},
           {"/me/agents/bot/setup-status?context_id=a#b", "GET"},
           {"/me/connections/Slack/guide", "POST"},
           {"/v1/cells/discovery", "GET"},
           {"https://elsewhere.example/me/shopify", "GET"},
       }) {
    auto got = request(path, method);
    ASSERT_FALSE(got.ok()) << path;
    EXPECT_EQ(got.error(), cs::kUnsupported) << path;
  }
  EXPECT_TRUE(c().requests().empty());
}

// A refused status keeps only its number, a body that is not one acceptable JSON value is
// unreadable, and a connection that breaks off or overruns its limit is unavailable. The "too
// deep" body is well-formed JSON, 200 arrays inside one another, so only a limit on depth can
// refuse it. The endless body counts as unreadable, unlike the stalled ones.
TEST_F(SetupRequests, AnswersBecomeFixedSentences) {
  const std::string path = "/me/provider-keys";
  struct Case {
    const char* what;
    J rule;
    std::string error;
  } cases[] = {
      {"forbidden",
       {{"status", 403}, {"body", {{"detail", "secret coordinator text"}}}},
       cs::not_accepted(403)},
      {"server error", {{"status", 502}, {"body", "bad gateway"}}, cs::not_accepted(502)},
      {"not json", {{"body", "<html>hello</html>"}}, std::string(cs::kUnreadable)},
      {"two values", {{"body", "{} {}"}}, std::string(cs::kUnreadable)},
      {"empty", {{"body", ""}}, std::string(cs::kUnreadable)},
      {"too deep",
       {{"body", std::string(200, '[') + std::string(200, ']')}},
       std::string(cs::kUnreadable)},
      {"cut mid-answer",
       {{"body", R"({"providers":[1,2,3,4,5,6]})"}, {"cut", true}},
       std::string(cs::kUnavailable)},
      // Only a bound can end these waits; a request that hangs is ended by
      // the run's time-out.
      {"silent after accept", {{"stall", "head"}}, std::string(cs::kUnavailable)},
      {"silent after the head", {{"stall", "after-head"}}, std::string(cs::kUnavailable)},
      // A good answer 5 s late: past the 1.5 s limit given, within the
      // standard 20 s, so only the given limit makes it unavailable.
      {"answers after the limit",
       {{"delay_ms", 5000}, {"body", {{"providers", J::array()}}}},
       std::string(cs::kUnavailable)},
      {"endless", {{"endless", "[1,"}}, std::string(cs::kUnreadable)},
  };
  // Inside this loop c is the table row and hides the fixture's c(); answer() still reaches the
  // coordinator because it is a member function.
  for (auto& c : cases) {
    answer("GET", path, c.rule);
    auto got = request(path, "GET");
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_EQ(got.error(), c.error) << c.what;
    // The first row puts the word "secret" in the coordinator's own text, which must not show up
    // in what the caller sees.
    EXPECT_EQ(got.error().find("secret"), std::string::npos);
  }
  // The rows above compare against not_accepted() itself and would pass with any wording, so the
  // sentence is spelled out once here.
  EXPECT_EQ(cs::not_accepted(403),
            "Connection setup request was not accepted (403). Check your access and try again.");
}

TEST_F(SetupRequests, SignedOutFailsWithTheSessionText) {
  sign_out();
  auto got = request("/me/shopify", "GET");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), coordinator::kNotSignedIn);
  EXPECT_TRUE(sent().empty());
}

// The task id holds slashes, dots, a space and a question mark on purpose. It travels in the JSON
// body and not in the address, so it must arrive unchanged and leave the path alone. The scripted
// reply carries the id "x", which cannot equal the generated request id, and the stop still counts
// as confirmed.
TEST_F(SetupRequests, CancelSendsOneJsonRpcStopToTheGateway) {
  answer("POST", "/a/bot_1/", {{"body", {{"jsonrpc", "2.0"}, {"id", "x"}, {"result", nullptr}}}});
  auto done = cancel("bot_1", "task/../7 ?");
  ASSERT_TRUE(done.ok()) << done.error();
  auto out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["method"], "POST");
  EXPECT_EQ(out[0]["path"], "/a/bot_1/");
  EXPECT_EQ(out[0]["headers"]["authorization"], std::string("Bearer ") + fleet_test::kGlobal);
  auto rpc = J::parse(out[0]["body"].get<std::string>());
  // Exactly four members: the three checked next and the id matched at the end.
  ASSERT_EQ(rpc.size(), 4u);
  EXPECT_EQ(rpc["jsonrpc"], "2.0");
  EXPECT_EQ(rpc["method"], "tasks/cancel");
  EXPECT_EQ(rpc["params"], J({{"id", "task/../7 ?"}}));
  // The pattern is a version 4 UUID in lower case: the third group starts with 4 and the fourth
  // with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(rpc["id"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}")));
}

// A stop is confirmed by a 2xx answer that parses as JSON and has no "error" member. The member's
// presence decides, not its value, so a null error also fails. A list or a bare null has no such
// member and passes. A 2xx body that does not parse gets its own sentence, kInvalidPause.
TEST_F(SetupRequests, CancelVerdicts) {
  struct Case {
    const char* what;
    J rule;
    // No value means that the stop is expected to succeed.
    std::optional<std::string> error;
  } cases[] = {
      {"a result", {{"body", {{"result", {{"id", "t"}}}}}}, std::nullopt},
      {"a list", {{"body", J::array({1})}}, std::nullopt},
      {"null", {{"body", "null"}}, std::nullopt},
      {"202 with an object", {{"status", 202}, {"body", J::object()}}, std::nullopt},
      {"2xx with an error member",
       {{"body", {{"jsonrpc", "2.0"}, {"error", {{"code", -32001}, {"message", "no"}}}}}},
       std::string(cs::kNotConfirmed)},
      {"2xx with a null error member",
       {{"body", {{"error", nullptr}}}},
       std::string(cs::kNotConfirmed)},
      {"not json", {{"body", "ok"}}, std::string(cs::kInvalidPause)},
      {"refused", {{"status", 404}, {"body", J::object()}}, std::string(cs::kNotConfirmed)},
      {"server error", {{"status", 500}, {"body", "x"}}, std::string(cs::kNotConfirmed)},
      // Only a bound can end these waits; a stop that hangs is ended by the
      // run's time-out.
      {"silent", {{"stall", "head"}}, std::string(cs::kNotConfirmed)},
      {"silent after the head", {{"stall", "after-head"}}, std::string(cs::kNotConfirmed)},
      // A confirmation 5 s late: past the 1.5 s limit given, within the
      // standard 12 s, so only the given limit leaves the pause unconfirmed.
      {"confirms after the limit",
       {{"delay_ms", 5000}, {"body", {{"result", {{"id", "t"}}}}}},
       std::string(cs::kNotConfirmed)},
      {"endless", {{"endless", "{"}}, std::string(cs::kInvalidPause)},
  };
  for (auto& c : cases) {
    answer("POST", "/a/bot/", c.rule);
    auto done = cancel("bot", "t-1");
    // The failure text reads done.error(), which is evaluated only when the expectation fails, so
    // it is not called on a successful result.
    if (!c.error) {
      EXPECT_TRUE(done.ok()) << c.what << ": " << done.error();
    } else {
      ASSERT_FALSE(done.ok()) << c.what;
      EXPECT_EQ(done.error(), *c.error) << c.what;
    }
  }
}

// Agent names are limited in characters and length, while a task id only has to be 1 to 200
// characters long. Both kinds of mistake give the same sentence.
TEST_F(SetupRequests, CancelRefusesBadNamesAndTasksBeforeAnyRequest) {
  for (auto [agent, task] : std::vector<std::pair<std::string, std::string>>{
           {"bot", ""},
           {"bot", std::string(201, 't')},
           {"", "t"},
           {"b.t", "t"},
           {"..", "t"},
           {"b/t", "t"},
           {"bot ", "t"},
           {std::string(201, 'a'), "t"},
       }) {
    auto done = cancel(agent, task);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), cs::kInvalidTask) << agent << " / " << task.size();
  }
  // This has to come before the accepted call below, which does reach the coordinator and fills
  // the log.
  EXPECT_TRUE(c().requests().empty());
  // Both values sit exactly at the limit of 200, the counterpart of the rows with 201.
  answer("POST", "/a/" + std::string(200, 'a') + "/", {{"body", J::object()}});
  EXPECT_TRUE(cancel(std::string(200, 'a'), std::string(200, 't')).ok());
}

}  // namespace
