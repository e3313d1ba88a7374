// Presence, typing, live chat turns, the focus scene and archived threads as
// the page calls them: one request each with its own method, path, query and
// sorted body; refusals before anything is sent; and the answers of peers
// that stay silent, send garbage or send far too much.
#include "rooms/live_commands.hpp"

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

namespace {

using fixture::J;
using fixture::Peer;

// Drives the presence, typing, live-turn, scene and archive calls against a scripted peer and
// checks both what reaches it and what comes back. The fixture stores a session and the peer's
// address, then scripts a discovery answer, so that a request function run through ran() can open
// its session and reach the peer. Commands called by name through call() show only how arguments
// are read, because with good arguments they stop at the missing application. The peer keeps its
// script and its recorded requests until it is reset, so a test that counts traffic per case
// clears it first.
constexpr const char* kPresenceGlobal = "cvs1_presence";

using rooms::Session;
using Request = std::function<core::Result<rooms::Json>(const Session&)>;
using T = std::optional<std::string>;

// A setup that me_presence accepts. The refusal test copies it and spoils one thing at a time, so
// it must stay valid itself, or those cases would be refused for a second reason. The order of
// members here is free: the expected body has them sorted, from human_controlling to window_id.
J valid_setup() {
  return {{"provider", "google"}, {"kind", "account"},        {"mode", "guide"},
          {"paused", false},      {"screen_connected", true}, {"human_controlling", false},
          {"window_id", 3},       {"interaction_seq", 0}};
}

class LiveCommands : public fixture::KeyringTest {
 protected:
  void SetUp() override {
    fixture::KeyringTest::SetUp();
    // A skip raised in the base SetUp leaves only that function, so this one has to return by
    // itself. base_ is then still empty, which TearDown relies on.
    if (IsSkipped()) return;
    // ran() opens the session from dir_, so the coordinator record below must be saved in this
    // same directory.
    dir_ = *paths::config_dir();
    std::filesystem::create_directories(dir_);
    // Taken before anything is stored, so that TearDown can still remove the session if a later
    // step of the set-up fails.
    base_ = c().base();
    // The session is filed under the peer's address and the record saved next names that address;
    // a request needs both to count as signed in. A failed assertion here ends SetUp, and the test
    // body is then not run.
    ASSERT_TRUE(coordinator::save_session(base_, kPresenceGlobal).ok());
    ASSERT_TRUE(store::save_coordinator(dir_, {base_, std::nullopt, std::nullopt}).ok());
    // Comes after base_ is set, because the scripted route is built from it.
    fresh();
  }
  void TearDown() override {
    // An empty base_ means the set-up was skipped and stored nothing. The result is dropped
    // because a test may already have forgotten the key itself.
    if (!base_.empty()) (void)vault::backend::forget(coordinator::global_session_key(base_));
  }
  static Peer& c() { return Peer::coordinator(); }

  // A clean peer on the legacy profile: the tenant is the coordinator itself.
  void fresh() {
    // Drops the rules and the recorded requests of the previous case. The discovery rule goes with
    // them, which is why it is scripted again right after.
    c().reset();
    // The listed route ends in "/d", but the paths the tests expect start at "/rooms" or "/me":
    // under this profile the requests go to the coordinator's own base and not to the route.
    c().script({{"path", "/v1/cells/discovery"},
                {"body", fixture::discovery(J::array({fixture::route("direct", base_ + "/d", 1)}),
                                            5, "legacy_monolith")}});
  }

  // Looks the command up by name in the area's own table. The error text tells how far it got:
  // "invalid args `" means the arguments were refused, "config dir: no application" that they were
  // read and accepted.
  J call(const std::string& name, const J& args) {
    return command_call::answer_json(rooms::live_commands(), name, args);
  }
  // A request of the area run in the signed-in workspace, as a command of
  // the program would run it: {"ok": value} or {"error": text}.
  J ran(const Request& request) {
    // The session is opened anew for each request, so a test can change the stored sign-in between
    // two calls and see the effect in the next one.
    auto session = coordinator::coord_session(dir_);
    // A failed session has the same shape as a failed request; only the text, such as "not signed
    // in", tells them apart.
    if (!session) return {{"error", session.error()}};
    auto out = request(*session);
    if (!out) return {{"error", out.error()}};
    return {{"ok", *out}};
  }
  // Runs a request that must fail and returns its text. A function with a return value cannot use
  // ASSERT, so an unexpected success is recorded and answered with "", which then fails the
  // caller's comparison too.
  std::string error_ran(const Request& request) {
    auto out = ran(request);
    EXPECT_TRUE(out.contains("error")) << out.dump();
    return out.contains("error") ? out["error"].get<std::string>() : "";
  }
  // The recorded requests in order of arrival, without the discovery call, which would otherwise
  // spoil the counts. rfind with position 0 is a "starts with" test.
  std::vector<J> sent() {
    std::vector<J> out;
    for (auto& r : c().requests()) {
      const auto path = r["path"].get<std::string>();
      if (path.rfind("/rooms", 0) == 0 || path.rfind("/me/", 0) == 0) out.push_back(r);
    }
    return out;
  }
  // The counterpart of error_ran for a command called by name: it covers argument reading, not the
  // network half.
  std::string error_of(const std::string& name, const J& args) {
    auto out = call(name, args);
    EXPECT_TRUE(out.contains("error")) << name << " " << out.dump();
    return out.contains("error") ? out["error"].get<std::string>() : "";
  }

  // The peer's address, and the key under which the session is stored. Empty until SetUp has got
  // past the skip check.
  std::string base_;
};

// Checks each case in two halves: the command by name must accept the arguments and stop without
// traffic, then the matching request must produce exactly the expected method, path, query and
// body. The cases also pin the defaults: a missing or null device id is sent as "quillon", while
// an empty one is sent as it is.
TEST_F(LiveCommands, EachSendsItsOwnRequest) {
  using namespace rooms;
  struct Case {
    const char* command;
    J args;
    // States in C++ the same call that args states as the page's JSON, so a change to one has to
    // be made in the other as well.
    Request request;
    const char* method;
    // Still escaped and without the query. The room id "a/b ?" has to arrive as the one segment
    // "a%2Fb%20%3F".
    const char* path;
    // Empty, or starting with "?". Values are form-encoded here, unlike in paths: a space becomes
    // "+", so "Ada Lo&" gives "?agent=Ada+Lo%26". An empty agent is kept as "?agent=" for the live
    // turns, while an empty context id is left out of the scene query.
    const char* query;
    const char* body;  // null: none; "" for an explicit empty length
  } cases[] = {
      {"room_presence",
       {{"roomId", "r1"}, {"focused", true}},
       [](auto& s) { return room_presence(s, "r1", true, std::nullopt); },
       "POST",
       "/rooms/r1/presence",
       "",
       R"({"device_id":"quillon","focused":true})"},
      {"room_presence",
       {{"roomId", "r1"}, {"focused", false}, {"deviceId", nullptr}},
       [](auto& s) { return room_presence(s, "r1", false, std::nullopt); },
       "POST",
       "/rooms/r1/presence",
       "",
       R"({"device_id":"quillon","focused":false})"},
      {"room_presence",
       {{"roomId", "r1"}, {"focused", true}, {"deviceId", ""}},
       [](auto& s) { return room_presence(s, "r1", true, ""); },
       "POST",
       "/rooms/r1/presence",
       "",
       R"({"device_id":"","focused":true})"},
      {"room_typing",
       {{"roomId", "a/b ?"}, {"typing", true}, {"deviceId", "dev-1"}},
       [](auto& s) { return room_typing(s, "a/b ?", true, "dev-1"); },
       "POST",
       "/rooms/a%2Fb%20%3F/typing",
       "",
       R"({"device_id":"dev-1","typing":true})"},
      {"room_typing",
       {{"roomId", "r1"}, {"typing", false}},
       [](auto& s) { return room_typing(s, "r1", false, std::nullopt); },
       "POST",
       "/rooms/r1/typing",
       "",
       R"({"device_id":"quillon","typing":false})"},
      {"me_presence",
       {{"deviceId", "d"}, {"focused", true}, {"setup", nullptr}},
       [](auto& s) {
         // Absent optional values are not left out of the body: agent, context_id, platform, view
         // and setup go out as null.
         return me_presence(s, {"d", true, {}, {}, {}, {}, std::nullopt});
       },
       "POST",
       "/me/presence",
       "",
       R"({"agent":null,"context_id":null,"device_id":"d","focused":true,"platform":null,"setup":null,"view":null})"},
      {"me_presence",
       {{"deviceId", "d"},
        {"focused", false},
        {"agent", "Ada"},
        {"contextId", "ctx"},
        {"platform", "linux"},
        {"view", "desktop"},
        {"setup", valid_setup()}},
       [](auto& s) {
         // The values are positional: device id, focused, agent, context id, platform, view,
         // setup. Four neighbours are plain strings, so two swapped ones would still compile and
         // show up only in the body.
         return me_presence(s, {"d", false, "Ada", "ctx", "linux", "desktop", valid_setup()});
       },
       "POST",
       "/me/presence",
       "",
       R"({"agent":"Ada","context_id":"ctx","device_id":"d","focused":false,"platform":"linux","setup":{"human_controlling":false,"interaction_seq":0,"kind":"account","mode":"guide","paused":false,"provider":"google","screen_connected":true,"window_id":3},"view":"desktop"})"},
      {"me_typing",
       {{"deviceId", "d"}, {"agent", "Ada"}, {"typing", true}},
       [](auto& s) { return me_typing(s, "d", "Ada", true, std::nullopt); },
       "POST",
       "/me/typing",
       "",
       R"({"agent":"Ada","context_id":null,"device_id":"d","typing":true})"},
      {"me_typing",
       {{"deviceId", "d"}, {"agent", "Ada"}, {"typing", false}, {"contextId", "c"}},
       [](auto& s) { return me_typing(s, "d", "Ada", false, "c"); },
       "POST",
       "/me/typing",
       "",
       R"({"agent":"Ada","context_id":"c","device_id":"d","typing":false})"},
      {"chat_live_turns", J::object(), [](auto& s) { return chat_live_turns(s, std::nullopt); },
       "GET", "/me/chat/live", "", nullptr},
      {"chat_live_turns",
       {{"agent", nullptr}},
       [](auto& s) { return chat_live_turns(s, std::nullopt); },
       "GET",
       "/me/chat/live",
       "",
       nullptr},
      {"chat_live_turns",
       {{"agent", ""}},
       [](auto& s) { return chat_live_turns(s, ""); },
       "GET",
       "/me/chat/live",
       "?agent=",
       nullptr},
      {"chat_live_turns",
       {{"agent", "Ada Lo&"}},
       [](auto& s) { return chat_live_turns(s, "Ada Lo&"); },
       "GET",
       "/me/chat/live",
       "?agent=Ada+Lo%26",
       nullptr},
      {"get_focus_scene",
       {{"agent", "Ada"}},
       [](auto& s) { return get_focus_scene(s, "Ada", std::nullopt); },
       "GET",
       "/me/chat/scene",
       "?agent=Ada",
       nullptr},
      {"get_focus_scene",
       {{"agent", "Ada"}, {"contextId", ""}},
       [](auto& s) { return get_focus_scene(s, "Ada", ""); },
       "GET",
       "/me/chat/scene",
       "?agent=Ada",
       nullptr},
      {"get_focus_scene",
       {{"agent", "Ada"}, {"contextId", "c 1"}},
       [](auto& s) { return get_focus_scene(s, "Ada", "c 1"); },
       "GET",
       "/me/chat/scene",
       "?agent=Ada&context_id=c+1",
       nullptr},
      {"list_archived_threads", J::object(),
       [](auto& s) { return list_archived_threads(s, std::nullopt); }, "GET",
       "/me/archived-threads", "", nullptr},
      {"list_archived_threads",
       {{"agent", "Ada"}},
       [](auto& s) { return list_archived_threads(s, "Ada"); },
       "GET",
       "/me/archived-threads",
       "?agent=Ada",
       nullptr},
      {"archive_thread",
       {{"agent", "Ada"}, {"sessionId", "s1"}},
       [](auto& s) { return archive_thread(s, "Ada", "s1"); },
       "POST",
       "/me/archived-threads",
       "",
       R"({"agent":"Ada","session_id":"s1"})"},
      {"unarchive_thread",
       {{"agent", "Ada"}, {"sessionId", "s1"}},
       [](auto& s) { return unarchive_thread(s, "Ada", "s1"); },
       "DELETE",
       "/me/archived-threads",
       "?agent=Ada&session_id=s1",
       ""},
  };
  for (const auto& k : cases) {
    // The arguments are part of the label because several cases share one command name.
    const std::string what = std::string(k.command) + " " + J(k.args).dump();
    // The command reads its arguments; without an application it stops there.
    c().reset();
    EXPECT_EQ(call(k.command, k.args), J({{"error", "config dir: no application"}})) << what;
    // Looks at all recorded requests, not just sent(), since not even discovery may happen at this
    // stage.
    EXPECT_TRUE(c().requests().empty()) << what;
    fresh();
    // The wildcards answer any path of the two families. A wrong path therefore gets a good answer
    // too and is caught by the path comparison below, where the message shows both paths.
    c().script({{"path", "/rooms*"}, {"body", {{"ok", true}}}});
    c().script({{"path", "/me/*"}, {"body", {{"ok", true}}}});
    EXPECT_EQ(ran(k.request), J({{"ok", {{"ok", true}}}})) << what;
    auto requests = sent();
    // Guards the index below and catches a request sent twice. Being fatal, it ends the whole test
    // and not just this case.
    ASSERT_EQ(requests.size(), 1u) << what;
    const auto& r = requests[0];
    EXPECT_EQ(r["method"], k.method) << what;
    EXPECT_EQ(r["path"], k.path) << what;
    EXPECT_EQ(r["query"], k.query) << what;
    // Under the scripted profile the coordinator's own token also serves as the bearer for these
    // calls.
    EXPECT_EQ(r["headers"]["authorization"], std::string("Bearer ") + kPresenceGlobal) << what;
    // The null test has to come first: building a std::string from a null pointer is undefined.
    if (!k.body) {
      EXPECT_EQ(r["body"], "") << what;
      EXPECT_FALSE(r["headers"].contains("content-type")) << what;
    } else if (std::string(k.body).empty()) {
      EXPECT_EQ(r["body"], "") << what;
      // The unarchive DELETE carries no content but must still state its length.
      EXPECT_EQ(r["headers"]["content-length"], "0") << what;
    } else {
      // Compared as text, so the sorted order of members and the lack of spaces are part of the
      // expectation.
      EXPECT_EQ(r["body"], k.body) << what;
      EXPECT_EQ(r["headers"]["content-type"], "application/json") << what;
    }
  }
}

// Covers values of the wrong type, missing required ones and null for a required one. Nothing is
// converted: neither "true" nor 1 passes as a boolean. An optional argument such as view may be
// null, but not a number.
TEST_F(LiveCommands, WrongArgumentsAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* command;
    J args;
  } cases[] = {
      {"room_presence", {{"roomId", "r"}, {"focused", "true"}}},
      {"room_presence", {{"roomId", "r"}, {"focused", 1}}},
      {"room_presence", {{"roomId", 5}, {"focused", true}}},
      {"room_typing", {{"roomId", "r"}}},
      {"room_typing", {{"roomId", "r"}, {"typing", nullptr}}},
      {"me_presence", {{"focused", true}}},
      {"me_presence", {{"deviceId", "d"}, {"focused", true}, {"view", 3}}},
      {"me_typing", {{"deviceId", "d"}, {"typing", true}}},
      {"me_typing", {{"deviceId", "d"}, {"agent", "a"}, {"typing", "no"}}},
      {"chat_live_turns", {{"agent", 1}}},
      {"get_focus_scene", J::object()},
      {"archive_thread", {{"agent", "a"}}},
      {"unarchive_thread", {{"agent", "a"}, {"sessionId", 2}}},
  };
  for (const auto& k : cases) {
    auto e = error_of(k.command, k.args);
    // Only the start is compared. It is enough to tell a refusal from the missing-application
    // error, which would mean the arguments had been accepted.
    EXPECT_EQ(e.rfind("invalid args `", 0), 0u) << k.command << " " << e;
  }
  // No case resets the peer, so this one check covers them all.
  EXPECT_TRUE(sent().empty());
}

// Shows that the setup is judged before anything else is looked up: the commands run without an
// application, yet the answer is the setup's own error and not the one about the configuration
// directory.
TEST_F(LiveCommands, AnInvalidSetupIsRefusedEvenWhenSignedOut) {
  // Eight valid members plus an unknown one: extra members are refused, not ignored.
  J nine = valid_setup();
  nine["extra"] = 1;
  J negative = valid_setup();
  negative["window_id"] = -1;
  J kind = valid_setup();
  kind["kind"] = "team";
  // Carries both an agent and a context id, so that the cases built from it fail on the setup
  // alone.
  J base{{"deviceId", "d"}, {"focused", true}, {"agent", "Ada"}, {"contextId", "c"}};
  std::vector<J> cases;
  for (const J& setup : {nine, negative, kind, J("x"), J::array()}) {
    J a = base;
    a["setup"] = setup;
    cases.push_back(a);
  }
  // A valid setup is still refused when the context id is missing, or, in the case after this one,
  // when the agent is null.
  J no_context = base;
  no_context.erase("contextId");
  no_context["setup"] = valid_setup();
  cases.push_back(no_context);
  J no_agent = base;
  no_agent["agent"] = nullptr;
  no_agent["setup"] = valid_setup();
  cases.push_back(no_agent);

  // Signed in comes first because signing out cannot be undone within the loop. The check after
  // the loop relies on its ending signed out.
  for (int signed_in = 1; signed_in >= 0; --signed_in) {
    if (!signed_in) (void)vault::backend::forget(coordinator::global_session_key(base_));
    for (const auto& args : cases)
      EXPECT_EQ(error_of("me_presence", args), "Invalid connection setup presence") << args.dump();
  }
  EXPECT_TRUE(sent().empty());
  // Without a setup, being signed out is the error.
  EXPECT_EQ(error_ran([](auto& s) {
              // Run as a request, since the command by name would stop at the missing application
              // before it looked for a session.
              return rooms::me_presence(s, {"d", true, "Ada", "c", {}, {}, std::nullopt});
            }),
            "not signed in");
}

// The usual mapping: 401 becomes the expired-session text, a textual `detail` is shown as it is,
// and other failures give the command's phrase with the status. A 204 counts as a failure too,
// because its empty body is not JSON.
TEST_F(LiveCommands, AnswersMapToResultsAndErrorTexts) {
  using namespace rooms;
  struct Case {
    const char* command;
    Request request;
    const char* path;
    // What the peer answers, without the path; the loop adds that.
    J rule;
    const char* expected;  // an error text, or the answer's JSON
    bool error;
  } cases[] = {
      {"room_presence",
       [](auto& s) { return room_presence(s, "r", true, std::nullopt); },
       "/rooms/r/presence",
       {{"status", 401}},
       "session expired — sign in again",
       true},
      {"room_typing",
       [](auto& s) { return room_typing(s, "r", true, std::nullopt); },
       "/rooms/r/typing",
       {{"status", 503}, {"body", "<html/>"}},
       "room typing returned 503 Service Unavailable",
       true},
      {"me_typing",
       [](auto& s) { return me_typing(s, "d", "a", true, std::nullopt); },
       "/me/typing",
       {{"status", 409}, {"body", {{"detail", "No such agent"}}}},
       "No such agent",
       true},
      {"me_presence",
       [](auto& s) {
         return me_presence(s, {"d", true, {}, {}, {}, {}, std::nullopt});
       },
       "/me/presence",
       {{"status", 500}},
       "me presence returned 500 Internal Server Error",
       true},
      // The live turns map their own statuses: 401 and `detail` are not read.
      {"chat_live_turns",
       [](auto& s) { return chat_live_turns(s, std::nullopt); },
       "/me/chat/live",
       {{"status", 401}, {"body", {{"detail", "x"}}}},
       "/me/chat/live returned 401 Unauthorized",
       true},
      {"chat_live_turns",
       [](auto& s) { return chat_live_turns(s, std::nullopt); },
       "/me/chat/live",
       {{"status", 404}, {"body", {{"detail", "x"}}}},
       "/me/chat/live returned 404 Not Found",
       true},
      {"chat_live_turns",
       [](auto& s) { return chat_live_turns(s, std::nullopt); },
       "/me/chat/live",
       {{"body", "not json"}},
       "chat live turns decode: error decoding response body",
       true},
      {"chat_live_turns",
       [](auto& s) { return chat_live_turns(s, std::nullopt); },
       "/me/chat/live",
       {{"body", R"({"turns":[{"seq":2,"agent":"Ada"}],"retention_policies":[]})"}},
       R"({"turns":[{"seq":2,"agent":"Ada"}],"retention_policies":[]})",
       false},
      {"get_focus_scene",
       [](auto& s) { return get_focus_scene(s, "a", std::nullopt); },
       "/me/chat/scene",
       {{"status", 502}},
       "get Focus scene returned 502 Bad Gateway",
       true},
      {"list_archived_threads",
       [](auto& s) { return list_archived_threads(s, std::nullopt); },
       "/me/archived-threads",
       {{"status", 500}},
       "/me/archived-threads returned 500 Internal Server Error",
       true},
      {"archive_thread",
       [](auto& s) { return archive_thread(s, "a", "s"); },
       "/me/archived-threads",
       {{"status", 401}},
       "session expired — sign in again",
       true},
      {"unarchive_thread",
       [](auto& s) { return unarchive_thread(s, "a", "s"); },
       "/me/archived-threads",
       {{"status", 204}},
       "error decoding response body",
       true},
      {"room_presence",
       [](auto& s) { return room_presence(s, "r", true, std::nullopt); },
       "/rooms/r/presence",
       {{"body", R"({"z":1,"a":[true]})"}},
       R"({"z":1,"a":[true]})",
       false},
  };
  for (const auto& k : cases) {
    // Several cases answer the same path differently, so the rule of the case before must be gone.
    fresh();
    J rule = k.rule;
    rule["path"] = k.path;
    c().script(rule);
    auto out = ran(k.request);
    const std::string what = std::string(k.command) + " " + k.rule.dump();
    if (k.error) {
      ASSERT_TRUE(out.contains("error")) << what << out.dump();
      EXPECT_EQ(out["error"], k.expected) << what;
    } else {
      ASSERT_TRUE(out.contains("ok")) << what << out.dump();
      // Both sides are dumped from parsed JSON: spacing in the expected text does not matter, but
      // a 1 that came back as 1.0 would show, though the two compare equal as values.
      EXPECT_EQ(out["ok"].dump(), J::parse(k.expected).dump()) << what;
    }
  }
}

// A lone "." or ".." segment is resolved away by URL handling, also when its dots are written as
// %2E, so the request would hit another path. Escaping does not help with dots, so such ids are
// refused instead.
TEST_F(LiveCommands, DotRoomIdsAreNeverSent) {
  for (const std::string id : {".", "..", "%2E", ".%2e"}) {
    EXPECT_NE(error_ran([&](auto& s) {
                return rooms::room_presence(s, id, true, std::nullopt);
              }).find("cannot"),
              std::string::npos);
    EXPECT_NE(error_ran([&](auto& s) {
                return rooms::room_typing(s, id, true, std::nullopt);
              }).find("cannot"),
              std::string::npos);
  }
  EXPECT_TRUE(sent().empty());
}

// The peer stalls, breaks off or never stops sending. Each request must still return, with an
// error that starts with the command's phrase. If a time-out or the body cap were lost, this test
// would hang or run on instead of failing neatly.
TEST_F(LiveCommands, HostilePeersEndInTheCommandsPhrase) {
  using namespace rooms;
  struct Case {
    const char* command;
    Request request;
    const char* path;
    J rule;
    // Only the start is fixed; the transport's own description follows it.
    const char* prefix;
  } cases[] = {
      // Silent after accepting: the one-shot time-out ends it.
      {"room_typing",
       [](auto& s) { return room_typing(s, "r", true, std::nullopt); },
       "/rooms/r/typing",
       {{"stall", "head"}},
       "room typing: "},
      {"chat_live_turns",
       [](auto& s) { return chat_live_turns(s, std::nullopt); },
       "/me/chat/live",
       {{"stall", "after-head"}},
       "chat live turns: "},
      // Cut mid-body.
      {"me_presence",
       [](auto& s) {
         return me_presence(s, {"d", true, {}, {}, {}, {}, std::nullopt});
       },
       "/me/presence",
       {{"cut", true}, {"body", R"({"ok":true,"pad":"xxxxxxxxxxxxxxxxxxxxxxxx"})"}},
       "me presence: "},
      // Far more than any answer may be: the body cap ends it.
      {"get_focus_scene",
       [](auto& s) { return get_focus_scene(s, "a", std::nullopt); },
       "/me/chat/scene",
       {{"endless", "{\"a\":"}},
       "get Focus scene: "},
      {"chat_live_turns",
       [](auto& s) { return chat_live_turns(s, std::nullopt); },
       "/me/chat/live",
       {{"endless", "["}},
       "chat live turns: "},
  };
  for (const auto& k : cases) {
    fresh();
    J rule = k.rule;
    rule["path"] = k.path;
    c().script(rule);
    const auto e = error_ran(k.request);
    EXPECT_EQ(e.rfind(k.prefix, 0), 0u) << k.command << " " << e;
  }
}

// A call that came through no application finds no configuration directory:
// it fails as every other area's command does, and sends nothing.
TEST_F(LiveCommands, ACallWithoutAnApplicationFailsBeforeAnythingIsSent) {
  c().reset();
  // The arguments are valid, so that the error can only come from the missing directory.
  EXPECT_EQ(error_of("room_presence", {{"roomId", "r1"}, {"focused", true}}),
            "config dir: no application");
  EXPECT_EQ(error_of("chat_live_turns", J::object()), "config dir: no application");
  EXPECT_TRUE(c().requests().empty());
}

}  // namespace
