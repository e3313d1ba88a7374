// The room commands as the page calls them: each sends exactly one request
// with the method, escaped path, query and sorted body of its own, and hands
// the coordinator's answer back, or its error text.
#include "rooms/room_commands.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../../support/command_call.hpp"
#include "../coordinator/fixture.hpp"
#include "coordinator/answers.hpp"
#include "dispatch/command.hpp"
#include "paths/paths.hpp"
#include "rooms/live_requests.hpp"
#include "rooms/room_requests.hpp"

namespace {

using fixture::J;
using fixture::Peer;

// Runs the room commands and their request functions against a scripted coordinator, checking the
// exact request sent and how each kind of answer is turned into a value or an error text. SetUp
// signs in by storing a session and the coordinator's address and scripts the discovery answer.
// From there call() exercises a command's argument reading by name, and ran() opens the session
// and performs the request itself. Rules and recorded requests pile up on the shared peer until
// reset(), which also removes the discovery rule, so tests that reset and then expect an answer
// script discovery again.
constexpr const char* kGlobal = "cvs1_rooms";

using rooms::Session;
using Request = std::function<core::Result<rooms::Json>(const Session&)>;
using O = std::optional<std::uint32_t>;

// Holds the signed-in state for one test. It needs the base class's set-up to have run without a
// skip, and it removes the stored session afterwards so that the next test starts signed out.
class RoomCommands : public fixture::KeyringTest {
 protected:
  void SetUp() override {
    fixture::KeyringTest::SetUp();
    // The base's skip does not leave this function, so without the return a skipped test would
    // still store a session and script the peer.
    if (IsSkipped()) return;
    // The commands find the session in the application's own directory.
    dir_ = *paths::config_dir();
    std::filesystem::create_directories(dir_);
    // The peer outlives a single test, so rules and requests left by an earlier one are cleared
    // before the new rule is added.
    c().reset();
    base_ = c().base();
    // Filed under the peer's address, which the record saved on the next line names. If only one
    // of the two were stored, opening a session would fail.
    ASSERT_TRUE(coordinator::save_session(base_, kGlobal).ok());
    ASSERT_TRUE(store::save_coordinator(dir_, {base_, std::nullopt, std::nullopt}).ok());
    // The legacy profile: the tenant base is the coordinator itself and the
    // tenant bearer the global token.
    c().script({{"method", "GET"},
                {"path", "/v1/cells/discovery"},
                {"body", fixture::discovery(J::array({fixture::route("direct", base_ + "/d", 1)}),
                                            5, "legacy_monolith")}});
  }
  void TearDown() override {
    // With an empty base_ nothing was stored. Otherwise the session goes, even if the test has
    // already removed it, hence the ignored result.
    if (!base_.empty()) (void)vault::backend::forget(coordinator::global_session_key(base_));
  }
  static Peer& c() { return Peer::coordinator(); }

  // The command's answer: {"ok": value} or {"error": text}.
  J call(const std::string& name, const J& args) {
    // Answers come back in the same shape as those of ran(), so both can be compared with the same
    // kind of expected object.
    return command_call::answer_json(rooms::commands(), name, args);
  }
  // A request of the area run in the signed-in workspace, as a command of
  // the program would run it: {"ok": value} or {"error": text}.
  J ran(const Request& request) {
    // Nothing is kept between calls: each one reads the stored session again, which is what lets a
    // test sign out and expect "not signed in" from the next request.
    auto session = coordinator::coord_session(dir_);
    if (!session) return {{"error", session.error()}};
    auto out = request(*session);
    // The request's error text is passed on unchanged, so the tests see the wording that a command
    // would return.
    if (!out) return {{"error", out.error()}};
    return {{"ok", *out}};
  }
  // The requests the commands made (discovery and the like left out).
  std::vector<J> room_requests() {
    // Selects by the start of the path, so requests under "/me/" are left out as well; a test of
    // those has to look at the peer's own list.
    std::vector<J> out;
    for (auto& r : c().requests())
      if (r["path"].get<std::string>().rfind("/rooms", 0) == 0) out.push_back(r);
    return out;
  }
  void answer(const std::string& method, const std::string& path, J rule) {
    rule["method"] = method;
    rule["path"] = path;
    c().script(rule);
  }

  // The peer's address. It is also the sign for TearDown that there may be a stored session to
  // remove.
  std::string base_;
};

// Each command reads its arguments and, called without an application,
// stops there: no directory, no session, nothing sent. Its request, run in
// the workspace, sends exactly this.
TEST_F(RoomCommands, EachSendsItsOwnRequest) {
  using namespace rooms;
  // One call written twice, as the page's arguments and as the C++ request, followed by what the
  // coordinator must receive. Optional arguments appear missing, null and set, because missing and
  // null have to give the same request.
  struct Case {
    const char* command;
    J args;
    Request request;
    const char* method;
    // The path in its escaped form. An id such as "../x?y" has to arrive as "..%2Fx%3Fy", which is
    // one segment and neither climbs nor starts a query.
    const char* path;
    // Begins with "?" unless empty. Defaults show here: messages ask for 50 and decisions for 20
    // when no limit is given, but a limit of 0 is sent as 0 and not replaced by the default.
    const char* query;
    const char* body;  // null: none; "" for an explicit empty length
  } cases[] = {
      {"list_rooms", J::object(), [](auto& s) { return list_rooms(s, false); }, "GET", "/rooms", "",
       nullptr},
      {"list_rooms",
       {{"includeArchived", nullptr}},
       [](auto& s) { return list_rooms(s, false); },
       "GET",
       "/rooms",
       "",
       nullptr},
      {"list_rooms",
       {{"includeArchived", false}},
       [](auto& s) { return list_rooms(s, false); },
       "GET",
       "/rooms",
       "",
       nullptr},
      {"list_rooms",
       {{"includeArchived", true}},
       [](auto& s) { return list_rooms(s, true); },
       "GET",
       "/rooms",
       "?include_archived=1",
       nullptr},
      {"create_room",
       {{"title", ""}, {"agents", {"bob"}}},
       [](auto& s) { return create_room(s, "", {"bob"}); },
       "POST",
       "/rooms",
       "",
       R"({"agents":["bob"],"title":""})"},
      {"create_room",
       {{"title", "Launch"}, {"agents", J::array()}},
       [](auto& s) { return create_room(s, "Launch", {}); },
       "POST",
       "/rooms",
       "",
       R"({"agents":[],"title":"Launch"})"},
      {"get_room",
       {{"roomId", "r-1_A"}},
       [](auto& s) { return get_room(s, "r-1_A"); },
       "GET",
       "/rooms/r-1_A",
       "?include_messages=false",
       nullptr},
      {"rename_room",
       {{"roomId", "r1"}, {"title", "   "}},
       [](auto& s) { return rename_room(s, "r1", "   "); },
       "PATCH",
       "/rooms/r1",
       "",
       R"({"title":"   "})"},
      {"close_room",
       {{"roomId", "r1"}},
       [](auto& s) { return close_room(s, "r1"); },
       "DELETE",
       "/rooms/r1",
       "",
       ""},
      {"hard_delete_room",
       {{"roomId", "r1"}},
       [](auto& s) { return hard_delete_room(s, "r1"); },
       "DELETE",
       "/rooms/r1",
       "?hard=1",
       ""},
      {"archive_room",
       {{"roomId", "r1"}},
       [](auto& s) { return archive_room(s, "r1"); },
       "POST",
       "/rooms/r1/archive",
       "",
       "{}"},
      {"unarchive_room",
       {{"roomId", "r1"}},
       [](auto& s) { return unarchive_room(s, "r1"); },
       "POST",
       "/rooms/r1/unarchive",
       "",
       "{}"},
      {"pause_room",
       {{"roomId", "r1"}},
       [](auto& s) { return pause_room(s, "r1"); },
       "POST",
       "/rooms/r1/pause",
       "",
       "{}"},
      {"unpause_room",
       {{"roomId", "r1"}},
       [](auto& s) { return unpause_room(s, "r1"); },
       "POST",
       "/rooms/r1/unpause",
       "",
       "{}"},
      {"edit_room_members",
       {{"roomId", "r1"}, {"add", {"bob", "bob", ""}}, {"remove", J::array()}},
       [](auto& s) {
         // The lists are passed on as given: the doubled "bob" and the empty name both reach the
         // coordinator, so the client does not tidy them.
         return edit_room_members(s, "r1", {"bob", "bob", ""}, {});
       },
       "POST",
       "/rooms/r1/members",
       "",
       R"({"add":["bob","bob",""],"remove":[]})"},
      {"edit_room_members",
       {{"roomId", "r1"}, {"add", J::array()}, {"remove", J::array()}},
       [](auto& s) { return edit_room_members(s, "r1", {}, {}); },
       "POST",
       "/rooms/r1/members",
       "",
       R"({"add":[],"remove":[]})"},
      {"post_room_message",
       {{"roomId", "r1"}, {"text", ""}},
       [](auto& s) { return post_room_message(s, "r1", ""); },
       "POST",
       "/rooms/r1/message",
       "",
       R"({"text":""})"},
      {"get_room_messages",
       {{"roomId", "r1"}},
       [](auto& s) { return get_room_messages(s, "r1", std::nullopt, std::nullopt); },
       "GET",
       "/rooms/r1/messages",
       "?limit=50",
       nullptr},
      {"get_room_messages",
       {{"roomId", "r1"}, {"before", nullptr}},
       [](auto& s) { return get_room_messages(s, "r1", std::nullopt, std::nullopt); },
       "GET",
       "/rooms/r1/messages",
       "?limit=50",
       nullptr},
      {"get_room_messages",
       {{"roomId", "r1"}, {"before", -5}, {"limit", 10}},
       [](auto& s) { return get_room_messages(s, "r1", -5, 10u); },
       "GET",
       "/rooms/r1/messages",
       "?before=-5&limit=10",
       nullptr},
      {"get_room_messages",
       {{"roomId", "r1"}, {"limit", 0}},
       [](auto& s) { return get_room_messages(s, "r1", std::nullopt, 0u); },
       "GET",
       "/rooms/r1/messages",
       "?limit=0",
       nullptr},
      {"cancel_room_turn",
       {{"roomId", "r1"}, {"turnSeq", 7}, {"speakerId", ""}},
       [](auto& s) { return cancel_room_turn(s, "r1", 7, ""); },
       "POST",
       "/rooms/r1/turns/7/cancel",
       "",
       R"({"speaker_id":""})"},
      {"cancel_room_turn",
       {{"roomId", "../x?y"}, {"turnSeq", 1}, {"speakerId", "s"}},
       [](auto& s) { return cancel_room_turn(s, "../x?y", 1, "s"); },
       "POST",
       "/rooms/..%2Fx%3Fy/turns/1/cancel",
       "",
       R"({"speaker_id":"s"})"},
      {"get_room_scene",
       {{"roomId", "r1"}},
       [](auto& s) { return get_room_scene(s, "r1"); },
       "GET",
       "/rooms/r1/scene",
       "",
       nullptr},
      {"get_room_decisions",
       {{"roomId", "r1"}},
       [](auto& s) { return get_room_decisions(s, "r1", std::nullopt); },
       "GET",
       "/rooms/r1/decisions",
       "?limit=20",
       nullptr},
      {"get_room_decisions",
       {{"roomId", "r1"}, {"limit", 0}},
       [](auto& s) { return get_room_decisions(s, "r1", 0u); },
       "GET",
       "/rooms/r1/decisions",
       "?limit=0",
       nullptr},
      {"get_room_decisions",
       {{"roomId", "r1"}, {"limit", 4294967295u}},
       [](auto& s) { return get_room_decisions(s, "r1", 4294967295u); },
       "GET",
       "/rooms/r1/decisions",
       "?limit=4294967295",
       nullptr},
      {"update_room_obligation",
       {{"roomId", "r1"}, {"obligationId", "o1"}, {"action", "waive"}},
       [](auto& s) {
         // The absent values differ on the wire: the reason and the assignee go out as empty
         // strings, the expected version as null. A version of 0 would thus stay distinct from
         // none.
         return update_room_obligation(s, "r1", "o1", {"waive", {}, {}, {}});
       },
       "POST",
       "/rooms/r1/contract/obligations/o1",
       "",
       R"({"action":"waive","assignee_id":"","expected_version":null,"reason":""})"},
      {"update_room_obligation",
       {{"roomId", "r1"},
        {"obligationId", "o1"},
        {"action", "reassign"},
        {"expectedVersion", 7},
        {"assigneeId", "agent-2"}},
       [](auto& s) {
         // The values are positional: action, expected version, reason, assignee. The empty third
         // place is the reason; were "agent-2" put there, it would compile and be sent as the
         // reason.
         return update_room_obligation(s, "r1", "o1", {"reassign", 7, {}, "agent-2"});
       },
       "POST",
       "/rooms/r1/contract/obligations/o1",
       "",
       R"({"action":"reassign","assignee_id":"agent-2","expected_version":7,"reason":""})"},
      {"room_catchup",
       {{"roomId", "r1"}, {"since", 0}},
       [](auto& s) { return room_catchup(s, "r1", 0); },
       "GET",
       "/rooms/r1/catchup",
       "?since=0",
       nullptr},
      {"room_catchup",
       {{"roomId", "r1"}, {"since", -5}},
       [](auto& s) { return room_catchup(s, "r1", -5); },
       "GET",
       "/rooms/r1/catchup",
       "?since=-5",
       nullptr},
      {"list_room_sessions",
       {{"roomId", "r1"}},
       [](auto& s) { return list_room_sessions(s, "r1"); },
       "GET",
       "/rooms/r1/sessions",
       "",
       nullptr},
      {"get_room_session_capabilities",
       {{"roomId", "r1"}},
       [](auto& s) { return get_room_session_capabilities(s, "r1"); },
       "GET",
       "/rooms/r1/session-capabilities",
       "",
       nullptr},
      {"create_room_session",
       {{"roomId", "r1"},
        {"provider", "zoom"},
        {"mode", "scribe"},
        {"title", "Sync"},
        {"joinUri", ""},
        {"dialInUri", ""}},
       [](auto& s) {
         // Positional: provider, mode, title, join URI, dial-in URI, designated agent. The caller
         // has no say in three members of the body: consent starts as "required", recording as
         // "off" and the transcript as "verbatim".
         return create_room_session(s, "r1", {"zoom", "scribe", "Sync", "", "", std::nullopt});
       },
       "POST",
       "/rooms/r1/sessions",
       "",
       R"({"consent_state":"required","designated_agent_id":null,"dial_in_uri":"","join_uri":"","mode":"scribe","provider":"zoom","recording_mode":"off","title":"Sync","transcript_mode":"verbatim"})"},
      {"create_room_session",
       {{"roomId", "r1"},
        {"provider", "sip"},
        {"mode", "delegate"},
        {"title", "T"},
        {"joinUri", "https://m.example/j"},
        {"dialInUri", "tel:1"},
        {"designatedAgentId", ""}},
       [](auto& s) {
         // An empty designated agent is sent as "", whereas a missing one, as in the case before,
         // is sent as null.
         return create_room_session(s, "r1",
                                    {"sip", "delegate", "T", "https://m.example/j", "tel:1", ""});
       },
       "POST",
       "/rooms/r1/sessions",
       "",
       R"({"consent_state":"required","designated_agent_id":"","dial_in_uri":"tel:1","join_uri":"https://m.example/j","mode":"delegate","provider":"sip","recording_mode":"off","title":"T","transcript_mode":"verbatim"})"},
      {"approve_room_session_capture",
       {{"roomId", "r1"}, {"sessionId", "s1"}, {"eventUid", "ui-1"}},
       [](auto& s) { return approve_room_session_capture(s, "r1", "s1", "ui-1"); },
       "POST",
       "/rooms/r1/sessions/s1/consent-events",
       "",
       R"({"event_kind":"organizer_approved","event_uid":"ui-1","evidence":{"confirmed_in_corvane":true}})"},
      {"end_room_session",
       {{"roomId", "r1"}, {"sessionId", "s1"}},
       [](auto& s) { return end_room_session(s, "r1", "s1"); },
       "POST",
       "/rooms/r1/sessions/s1/end",
       "",
       ""},
  };
  // Every path the cases ask for answers one JSON object.
  for (const auto& k : cases) {
    // Leaves the peer without any rule for the first half, in which nothing may reach it.
    c().reset();
    const std::string what = std::string(k.command) + " " + J(k.args).dump();
    // The whole answer is compared, so an error with further members beside it would fail as well.
    EXPECT_EQ(call(k.command, k.args), J({{"error", "config dir: no application"}})) << what;
    // Not even discovery may have been asked for, so the unfiltered list is checked.
    EXPECT_TRUE(c().requests().empty()) << what;
    // The reset above took the discovery rule away, and the second half needs it to find the base
    // for its request.
    c().script({{"method", "GET"},
                {"path", "/v1/cells/discovery"},
                {"body", fixture::discovery(J::array({fixture::route("direct", base_ + "/d", 1)}),
                                            5, "legacy_monolith")}});
    // Matches every path of the area, so a wrongly built path is reported by the comparison below
    // and not as a failed request.
    c().script({{"path", "/rooms*"}, {"body", {{"ok", true}}}});
    auto out = ran(k.request);
    // The catch-up passes on only a summary with `bullets`; here there is none.
    const bool catchup = std::string(k.command) == "room_catchup";
    // The scripted answer has no `bullets`, so the catch-up turns it into null while the other
    // commands return it untouched.
    EXPECT_EQ(out, catchup ? J({{"ok", nullptr}}) : J({{"ok", {{"ok", true}}}})) << what;
    auto sent = room_requests();
    // Fatal because the next line reads the first element; it also rules out a repeated request.
    ASSERT_EQ(sent.size(), 1u) << what;
    const auto& r = sent[0];
    EXPECT_EQ(r["method"], k.method) << what;
    EXPECT_EQ(r["path"], k.path) << what;
    EXPECT_EQ(r["query"], k.query) << what;
    EXPECT_EQ(r["headers"]["authorization"], std::string("Bearer ") + kGlobal) << what;
    // Null has to be tested before the text is looked at, since a std::string cannot be built from
    // a null pointer.
    if (!k.body) {
      EXPECT_EQ(r["body"], "") << what;
      // A request without a body must not claim a content type either.
      EXPECT_FALSE(r["headers"].contains("content-type")) << what;
    } else if (std::string(k.body).empty()) {
      EXPECT_EQ(r["body"], "") << what;
      // The bodiless DELETE requests and the ending of a session state a length of zero, unlike
      // the GET requests, for which the header is not checked.
      EXPECT_EQ(r["headers"]["content-length"], "0") << what;
    } else {
      // A comparison of text, which fixes the sorted order of the members as well as their values.
      EXPECT_EQ(r["body"], k.body) << what;
      EXPECT_EQ(r["headers"]["content-type"], "application/json") << what;
    }
  }
}

// An id comes from outside and is placed in the path, so it must neither split the path nor move
// it. The first half shows that awkward characters are escaped, the second that dot segments,
// which escaping cannot help, are refused.
TEST_F(RoomCommands, IdsStayOneSegmentAndDotsAreNeverSent) {
  using namespace rooms;
  // Holds a separator, a space, the marks that start a query and a fragment, and the percent sign
  // itself, which must be escaped too or the receiver would decode the id differently.
  const std::string id = "a/b ?#%";
  const Request escaped[] = {
      [&](auto& s) { return get_room(s, id); },
      [&](auto& s) { return archive_room(s, id); },
      [&](auto& s) { return get_room_scene(s, id); },
      [&](auto& s) { return list_room_sessions(s, id); },
  };
  // Escaped as one segment each, in every family of requests.
  for (const auto& request : escaped) {
    c().reset();
    c().script({{"path", "/v1/cells/discovery"},
                {"body", fixture::discovery(J::array({fixture::route("direct", base_ + "/d", 1)}),
                                            5, "legacy_monolith")}});
    c().script({{"path", "/rooms*"}, {"body", J::object()}});
    auto out = ran(request);
    ASSERT_TRUE(out.contains("ok")) << out.dump();
    auto sent = room_requests();
    ASSERT_EQ(sent.size(), 1u);
    // The 24 characters are the length of the expected start: 7 for "/rooms/" and 17 for the
    // escaped id. What follows, such as "/archive" or "/scene", differs per request and is cut
    // off.
    EXPECT_EQ(sent[0]["path"].get<std::string>().substr(0, 24), "/rooms/a%2Fb%20%3F%23%25");
  }
  // Removes the last of the escaped requests, so that the check at the end counts only what the
  // refused ids might have sent.
  c().reset();
  // Plain and encoded dots, in both letter cases and mixed within one id. All of them mean "." or
  // ".." once decoded, so a check of the raw text alone would miss four of the six.
  for (const std::string dot : {".", "..", "%2e", "%2E%2e", ".%2e", "%2e."}) {
    // Built inside the loop because the lambdas hold `dot` by reference, and it lives for one
    // round only.
    const Request refused[] = {
        [&](auto& s) { return hard_delete_room(s, dot); },
        [&](auto& s) { return get_room(s, dot); },
        [&](auto& s) { return end_room_session(s, dot, "s1"); },
    };
    for (const auto& request : refused) {
      auto out = ran(request);
      ASSERT_TRUE(out.contains("error")) << dot;
      EXPECT_NE(out["error"].get<std::string>().find("cannot"), std::string::npos) << out.dump();
    }
    // The room id is refused in a longer path as well, and the next check puts the dots in the
    // session id: each id placed in a path is guarded, not just the first.
    EXPECT_TRUE(ran([&](auto& s) { return cancel_room_turn(s, dot, 1, "a"); }).contains("error"))
        << dot;
    EXPECT_TRUE(ran([&](auto& s) { return end_room_session(s, "r1", dot); }).contains("error"))
        << dot;
  }
  EXPECT_TRUE(room_requests().empty());
}

// Each case breaks a single argument by type, range or absence. The ranges matter most for
// numbers: a limit must fit in 32 bits without a sign, so 4294967296 is refused here while
// 4294967295 is sent in the first test. `before` and `since` may be negative, a turn number may
// not, and fractions such as 1.5 are refused, not rounded.
TEST_F(RoomCommands, WrongArgumentsAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* command;
    J args;
  } cases[] = {
      {"get_room", {{"roomId", 5}}},
      {"get_room", J::object()},
      {"list_rooms", {{"includeArchived", "yes"}}},
      {"create_room", {{"title", "t"}, {"agents", {"a", 1}}}},
      {"edit_room_members", {{"roomId", "r"}, {"add", J::array()}}},
      {"edit_room_members", {{"roomId", "r"}, {"add", "bob"}, {"remove", J::array()}}},
      {"get_room_messages", {{"roomId", "r"}, {"before", "cursor"}}},
      {"get_room_messages", {{"roomId", "r"}, {"limit", -1}}},
      {"cancel_room_turn", {{"roomId", "r"}, {"turnSeq", -1}, {"speakerId", ""}}},
      {"cancel_room_turn", {{"roomId", "r"}, {"turnSeq", 1.5}, {"speakerId", ""}}},
      {"get_room_decisions", {{"roomId", "r"}, {"limit", 2.5}}},
      {"get_room_decisions", {{"roomId", "r"}, {"limit", 4294967296u}}},
      {"update_room_obligation",
       {{"roomId", "r"}, {"obligationId", "o"}, {"action", "a"}, {"expectedVersion", -1}}},
      {"room_catchup", {{"roomId", "r"}, {"since", nullptr}}},
      {"room_catchup", {{"roomId", "r"}, {"since", "3"}}},
      {"room_catchup", {{"roomId", "r"}, {"since", 1.5}}},
      {"create_room_session", {{"roomId", "r"}, {"provider", "zoom"}}},
  };
  for (const auto& k : cases) {
    auto out = call(k.command, k.args);
    // Fatal, because the next line reads the text and would throw on a missing one.
    ASSERT_TRUE(out.contains("error")) << k.command << " " << k.args.dump();
    // This start separates a refused argument from the missing application, the error these
    // commands give once their arguments are accepted.
    EXPECT_EQ(out["error"].get<std::string>().rfind("invalid args `", 0), 0u) << out.dump();
  }
  // The peer was cleared in SetUp and not since, so the empty list speaks for all the cases
  // together.
  EXPECT_TRUE(c().requests().empty());
}

// The error text is chosen in steps: 401 gives the expired-session text even when a `detail` is
// present; otherwise a textual `detail` is used; failing that, the command's phrase and the
// status. An HTML body thus never reaches the user. Success passes the JSON through unchanged.
TEST_F(RoomCommands, AnswersMapToResultsAndErrorTexts) {
  using namespace rooms;
  struct Case {
    const char* command;
    Request request;
    const char* path;
    // The peer's answer alone. The loop adds the path, so the label printed on failure stays
    // short.
    J rule;
    J expected;  // {"ok": …} or {"error": …}
  } cases[] = {
      {"get_room",
       [](auto& s) { return get_room(s, "r1"); },
       "/rooms/r1",
       {{"status", 401}, {"body", {{"detail", "x"}}}},
       {{"error", "session expired — sign in again"}}},
      {"get_room",
       [](auto& s) { return get_room(s, "r1"); },
       "/rooms/r1",
       {{"status", 404}, {"body", "<html/>"}},
       {{"error", "get room returned 404 Not Found"}}},
      {"get_room",
       [](auto& s) { return get_room(s, "r1"); },
       "/rooms/r1",
       {{"status", 409}, {"body", {{"detail", "Closed room"}}}},
       {{"error", "Closed room"}}},
      {"list_rooms",
       [](auto& s) { return list_rooms(s, false); },
       "/rooms",
       {{"status", 502}, {"body", "bad"}},
       {{"error", "/rooms returned 502 Bad Gateway"}}},
      {"unpause_room",
       [](auto& s) { return unpause_room(s, "r1"); },
       "/rooms/r1/unpause",
       {{"status", 500}, {"body", "<h1>oops</h1>"}},
       {{"error", "unpause room returned 500 Internal Server Error"}}},
      {"create_room_session",
       [](auto& s) {
         // The 422 answer of this case has a structured `detail`, not a text. It cannot be shown
         // as a message, so the phrase with the status is used.
         return create_room_session(s, "r1", {"zoom", "scribe", "t", "", "", std::nullopt});
       },
       "/rooms/r1/sessions",
       {{"status", 422}, {"body", {{"detail", {{{"loc", "x"}}}}}}},
       {{"error", "create room session returned 422 Unprocessable Entity"}}},
      {"get_room_scene",
       [](auto& s) { return get_room_scene(s, "r1"); },
       "/rooms/r1/scene",
       {{"status", 502}, {"body", "x"}},
       {{"error", "get Plenara returned 502 Bad Gateway"}}},
      {"end_room_session",
       [](auto& s) { return end_room_session(s, "r1", "s"); },
       "/rooms/r1/sessions/s/end",
       {{"status", 204}},
       {{"error", coordinator::kDecodeError}}},
      // Passed through as sent: member order and extra members kept.
      {"get_room",
       [](auto& s) { return get_room(s, "r1"); },
       "/rooms/r1",
       {{"body", R"({"zeta":1,"room":{"id":"r1","members":[]},"alpha":null})"}},
       {{"ok", J::parse(R"({"zeta":1,"room":{"id":"r1","members":[]},"alpha":null})")}}},
  };
  for (const auto& k : cases) {
    // Cases for "/rooms/r1" follow one another with different answers, so the earlier rule must
    // not be left to answer the later request.
    c().reset();
    c().script({{"path", "/v1/cells/discovery"},
                {"body", fixture::discovery(J::array({fixture::route("direct", base_ + "/d", 1)}),
                                            5, "legacy_monolith")}});
    J rule = k.rule;
    rule["path"] = k.path;
    c().script(rule);
    auto out = ran(k.request);
    // A decoding error is checked by its start only, as further text may follow it. The contains()
    // test comes first because reading a missing member of a const JSON value is undefined.
    if (k.expected.contains("error") && k.expected["error"] == coordinator::kDecodeError) {
      ASSERT_TRUE(out.contains("error")) << out.dump();
      EXPECT_EQ(out["error"].get<std::string>().rfind(coordinator::kDecodeError, 0), 0u);
      // Skips the exact comparison below, which any such further text would fail.
      continue;
    }
    // Compares the dumped text, which is stricter than comparing values: 1 and 1.0 are equal as
    // JSON numbers but are written differently.
    EXPECT_EQ(out.dump(), k.expected.dump()) << k.command << " " << k.rule.dump();
  }
}

// A summary is an extra, so its absence is not an error: 404, 405, an empty body, a list and an
// object without a `bullets` list all give null. An empty `bullets` list does count as a summary
// and is passed on whole. An expired session and a server failure remain errors.
TEST_F(RoomCommands, CatchUpIsNullWithoutASummary) {
  struct Case {
    J rule;
    J expected;
  } cases[] = {
      {{{"status", 404}, {"body", {{"detail", "Not Found"}}}}, {{"ok", nullptr}}},
      {{{"status", 405}, {"body", "no"}}, {{"ok", nullptr}}},
      {{{"status", 200}, {"body", ""}}, {{"ok", nullptr}}},
      {{{"status", 200}, {"body", "[1,2]"}}, {{"ok", nullptr}}},
      {{{"status", 200}, {"body", {{"message_count", 3}}}}, {{"ok", nullptr}}},
      {{{"status", 200}, {"body", {{"bullets", "text"}}}}, {{"ok", nullptr}}},
      {{{"status", 200}, {"body", R"({"message_count":4,"bullets":[]})"}},
       {{"ok", J::parse(R"({"message_count":4,"bullets":[]})")}}},
      {{{"status", 401}, {"body", ""}}, {{"error", "session expired — sign in again"}}},
      {{{"status", 500}, {"body", {{"detail", "summary failed"}}}}, {{"error", "summary failed"}}},
      {{{"status", 500}, {"body", "<html/>"}},
       {{"error", "room catch-up returned 500 Internal Server Error"}}},
  };
  for (const auto& k : cases) {
    c().reset();
    c().script({{"path", "/v1/cells/discovery"},
                {"body", fixture::discovery(J::array({fixture::route("direct", base_ + "/d", 1)}),
                                            5, "legacy_monolith")}});
    J rule = k.rule;
    rule["path"] = "/rooms/r1/catchup";
    c().script(rule);
    // The value 12 plays no part in the outcome: it goes into the query, while the rule is matched
    // on the path.
    auto out = ran([](auto& s) { return rooms::room_catchup(s, "r1", 12); });
    // Dumped text keeps null and an error plainly apart in the failure message as well.
    EXPECT_EQ(out.dump(), k.expected.dump()) << k.rule.dump();
  }
}

TEST_F(RoomCommands, NotSignedInSendsNothing) {
  (void)vault::backend::forget(coordinator::global_session_key(base_));
  // Clears the recorded list, so that the check at the end sees only what these requests send.
  c().reset();
  const Request requests[] = {
      [](auto& s) { return rooms::list_rooms(s, false); },
      [](auto& s) { return rooms::get_room(s, "r1"); },
      [](auto& s) { return rooms::room_catchup(s, "r1", 1); },
  };
  // The catch-up is among them on purpose: it turns some failures into null, and being signed out
  // must not be one of these.
  for (const auto& request : requests) EXPECT_EQ(ran(request), J({{"error", "not signed in"}}));
  EXPECT_TRUE(room_requests().empty());
}

// When the connection itself fails there is no status to report, so the text starts with the
// command's phrase. The peer is not reset here, because the requests still need the discovery rule
// from SetUp.
TEST_F(RoomCommands, ATransportFailureNamesTheCommand) {
  // The answer breaks off mid-body, and one never comes.
  c().script(
      {{"path", "/rooms/r1"}, {"cut", true}, {"body", R"({"room":{"id":"r1","title":"x"}})"}});
  // The rule names no method, so it answers the DELETE too. The body stops short of its end and
  // must not be taken for a complete answer.
  auto cut = ran([](auto& s) { return rooms::close_room(s, "r1"); });
  ASSERT_TRUE(cut.contains("error")) << cut.dump();
  EXPECT_EQ(cut["error"].get<std::string>().rfind("close room: ", 0), 0u) << cut.dump();
  // With this rule the peer never sends the head of its answer, so the next request returns only
  // because of the time-out.
  c().script({{"path", "/rooms/r1/catchup"}, {"stall", "head"}});
  // A silent coordinator is an error for the catch-up, unlike a missing summary, which gives null.
  auto silent = ran([](auto& s) { return rooms::room_catchup(s, "r1", 1); });
  ASSERT_TRUE(silent.contains("error")) << silent.dump();
  EXPECT_EQ(silent["error"].get<std::string>().rfind("room catch-up: ", 0), 0u) << silent.dump();
}

// A call that came through no application finds no configuration directory:
// it fails as every other area's command does, and sends nothing.
TEST_F(RoomCommands, ACallWithoutAnApplicationFailsBeforeAnythingIsSent) {
  c().reset();
  // The three share one set of arguments: `roomId` and `since` satisfy the catch-up, and the
  // commands that do not take them must ignore them rather than refuse the call.
  for (const char* command : {"list_rooms", "get_room", "room_catchup"})
    EXPECT_EQ(call(command, {{"roomId", "r1"}, {"since", 1}}),
              J({{"error", "config dir: no application"}}))
        << command;
  EXPECT_TRUE(c().requests().empty());
}

// A coordinator answering 100,000 nested lists (about 200 KB) for the lists
// the page loads on every start: the answer is refused at the reader's
// depth cap with the decoding error before anything recurses into it, so
// the task thread that hands it to the page lives on.
TEST_F(RoomCommands, AnAnswerNestedPastTheCapIsAnErrorNotACrash) {
  // Deep enough that a reader calling itself once per level could run out of stack, which would
  // end the whole test program and not just fail this test.
  constexpr int kDepth = 100000;
  // Opening and closing brackets balance, so the text is well-formed JSON and only its depth can
  // be the reason for refusal. It stays text throughout: the test never parses it, so the reader
  // under test is the one that meets the nesting.
  const std::string deep =
      R"({"rooms":)" + std::string(kDepth, '[') + std::string(kDepth, ']') + "}";
  struct Case {
    const char* command;
    const char* path;
    Request request;
  };
  // Includes two requests of the live area, which are sent under "/me/". The catch-up has to
  // report an error here as well, although it gives null for other answers that hold no summary.
  const std::vector<Case> cases = {
      {"list_rooms", "/rooms", [](auto& s) { return rooms::list_rooms(s, false); }},
      {"get_room_messages", "/rooms/r1/messages",
       [](auto& s) { return rooms::get_room_messages(s, "r1", std::nullopt, std::nullopt); }},
      {"chat_live_turns", "/me/chat/live",
       [](auto& s) { return rooms::chat_live_turns(s, std::nullopt); }},
      {"get_focus_scene", "/me/chat/scene",
       [](auto& s) { return rooms::get_focus_scene(s, "Ada", std::nullopt); }},
      {"room_catchup", "/rooms/r1/catchup",
       [](auto& s) { return rooms::room_catchup(s, "r1", 5); }},
  };
  for (const auto& k : cases) {
    // The checks below do not name the command in their messages, so the trace adds it.
    SCOPED_TRACE(k.command);
    // No reset is needed between cases: each has a path of its own, and the discovery rule from
    // SetUp has to stay.
    c().script({{"path", k.path}, {"body", deep}});
    auto out = ran(k.request);
    // The message is cut to 200 characters so that a small failure does not print the whole
    // answer.
    ASSERT_TRUE(out.contains("error")) << out.dump().substr(0, 200);
    // Searched for anywhere in the text, because a command may put its own phrase in front, as the
    // live turns do.
    EXPECT_NE(out["error"].get<std::string>().find(coordinator::kDecodeError), std::string::npos)
        << out["error"];
    // The request did go out: the refusal is the answer's.
    bool sent = false;
    // Reads the unfiltered list because room_requests() would drop the paths under "/me/".
    // Requests of earlier cases are still in it, but their paths differ, so they cannot stand in
    // for this one.
    for (auto& r : c().requests()) sent |= r["path"] == k.path;
    EXPECT_TRUE(sent);
  }
}

}  // namespace
