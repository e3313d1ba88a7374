// What every agent command sends: method, path, query, body and credentials,
// one table against the fake agent.
#include <gtest/gtest.h>

#include <functional>

#include "agents.hpp"
#include "fleet/activity.hpp"
#include "fleet/apps.hpp"
#include "fleet/vault_secret.hpp"

namespace {

using fleet_test::json;

// Runs the fleet commands on the shared state_ and compares what the fake agent recorded with
// literal requests. The table test connects once, answers everything with one broad rule, and
// looks at the newest recorded request after each command. The other two tests cover refusals, for
// an unknown session id and for an id that cannot be a path segment, and end by checking that the
// recording is still empty. A session has to be registered through connect() before a command can
// get as far as sending.
class AgentRequests : public fleet_test::AgentTest {};

TEST_F(AgentRequests, EachCommandSendsExactlyItsRequest) {
  // A static token needs no grant, so the same Authorization header can be expected from every
  // row.
  connect(fleet_test::bearer("tok-static"));
  // One answer that satisfies every command.
  agent().script({{"method", "*"},
                  {"path", "/ag/*"},
                  {"body", {{"ok", true}, {"token", "t 1/2"}, {"expires_at", 5}}}});
  using Run = std::function<bool()>;
  auto& s = state_;
  const std::string a = id();
  struct Case {
    const char* what;
    Run run;
    const char* method;
    const char* path;
    const char* query;
    // Bodies are compared as text, so key order and spacing count. An empty string means no body
    // at all, which differs from the "{}" that app_token posts.
    const char* body;
  } cases[] = {
      {"list_apps", [&] { return fleet::list_apps(s, a).ok(); }, "GET", "/ag/apps", "", ""},
      {"app_token", [&] { return fleet::app_token(s, a, "my-app").ok(); }, "POST",
       "/ag/apps/my-app/token", "", "{}"},
      {"delete_app", [&] { return fleet::delete_app(s, a, "my-app").ok(); }, "DELETE",
       "/ag/apps/my-app", "", ""},
      {"vault", [&] { return fleet::vault_store_secret(s, a, "  home \t", " s3 ").ok(); }, "POST",
       "/ag/vault/store", "", R"({"label":"home","value":" s3 "})"},
      {"usage", [&] { return fleet::agent_usage(s, a).ok(); }, "GET", "/ag/usage", "", ""},
      {"threads", [&] { return fleet::agent_threads(s, a).ok(); }, "GET", "/ag/threads", "", ""},
      {"thread messages", [&] { return fleet::agent_thread_messages(s, a, "a/b?c#d%").ok(); },
       "GET", "/ag/threads/a%2Fb%3Fc%23d%25/messages", "", ""},
      {"timeline, defaults", [&] { return fleet::agent_timeline(s, a, {}).ok(); }, "GET",
       "/ag/timeline", "?limit=40&version=1", ""},
      {"timeline, all",
       [&] {
         // Values that look unset are still sent once they are set: limit 0 gives "limit=0" and an
         // empty direction gives "direction=". The double in before must print as a whole number,
         // 1712345678901, with no exponent or fraction. In the query a space becomes "+", while in
         // a path segment it becomes "%20", as in the episode row.
         fleet::TimelineQuery q;
         q.before = 1712345678901.0;
         q.limit = 0;
         q.version = 2;
         q.cursor = "a&b c";
         q.anchor_id = "m-1";
         q.direction = "";
         return fleet::agent_timeline(s, a, q).ok();
       },
       "GET", "/ag/timeline",
       "?limit=0&version=2&before=1712345678901&anchor_id=m-1&cursor=a%26b+c&direction=", ""},
      {"files", [&] { return fleet::agent_files(s, a, std::nullopt).ok(); }, "GET", "/ag/files", "",
       ""},
      {"files, empty session", [&] { return fleet::agent_files(s, a, std::string()).ok(); }, "GET",
       "/ag/files", "", ""},
      {"files, session", [&] { return fleet::agent_files(s, a, std::string("s 1&x")).ok(); }, "GET",
       "/ag/files", "?session_id=s+1%26x", ""},
      {"episode", [&] { return fleet::agent_episode(s, "/nonexistent", a, "ep 1", {}).ok(); },
       "GET", "/ag/episode/ep%201", "", ""},
      {"passage",
       [&] {
         // With a passage given, the request goes to the memory route and the episode id appears
         // nowhere in it. The colons of the passage id stay unescaped.
         return fleet::agent_episode(s, "/nonexistent", a, "ignored", std::string("km:a_b-1:c"))
             .ok();
       },
       "GET", "/ag/memory/passage/km:a_b-1:c", "", ""},
  };
  for (const auto& c : cases) {
    // The recording grows across rows, so the count is taken before the call. Exactly one more
    // entry afterwards shows that the command sent neither nothing nor a second request.
    const auto before = requests().size();
    ASSERT_TRUE(c.run()) << c.what;
    // requests() builds a new array on each call. This copy has to stay alive while r refers into
    // it.
    auto all = requests();
    ASSERT_EQ(all.size(), before + 1) << c.what;
    const auto& r = all.back();
    EXPECT_EQ(r["method"], c.method) << c.what;
    EXPECT_EQ(r["path"], c.path) << c.what;
    EXPECT_EQ(r["query"], c.query) << c.what;
    EXPECT_EQ(r["body"], c.body) << c.what;
    EXPECT_EQ(r["headers"]["authorization"], "Bearer tok-static") << c.what;
  }
}

TEST_F(AgentRequests, NotConnectedIsRefusedWithTheIdAndNothingIsSent) {
  // The other arguments below are well formed, such as the slug "ok", because a bad slug or an
  // empty label would be refused before the session lookup and give another text.
  const std::string text = "Not connected to nobody.";
  app_state::AppState& s = state_;
  EXPECT_EQ(fleet::list_apps(s, "nobody").error(), text);
  EXPECT_EQ(fleet::app_token(s, "nobody", "ok").error(), text);
  EXPECT_EQ(fleet::delete_app(s, "nobody", "ok").error(), text);
  EXPECT_EQ(fleet::vault_store_secret(s, "nobody", "l", "v").error(), text);
  EXPECT_EQ(fleet::agent_usage(s, "nobody").error(), text);
  EXPECT_EQ(fleet::agent_threads(s, "nobody").error(), text);
  EXPECT_EQ(fleet::agent_thread_messages(s, "nobody", "x").error(), text);
  EXPECT_EQ(fleet::agent_timeline(s, "nobody", {}).error(), text);
  EXPECT_EQ(fleet::agent_files(s, "nobody", {}).error(), text);
  EXPECT_TRUE(requests().empty());
}

TEST_F(AgentRequests, IdsThatWouldNotBeOneSegmentAreRefusedBeforeAnyRequest) {
  // The session exists, so the refusals below can come only from the ids themselves.
  connect();
  // An empty id would leave an empty segment, and URL handling resolves "." and ".." away, so the
  // request would end up at another path.
  for (const char* bad : {"", ".", ".."}) {
    auto messages = fleet::agent_thread_messages(state_, id(), bad);
    ASSERT_FALSE(messages.ok()) << bad;
    EXPECT_EQ(messages.error(),
              std::string("invalid sessionId \"") + bad + "\": it must name one path segment");
    auto episode = fleet::agent_episode(state_, "/nonexistent", id(), bad, {});
    ASSERT_FALSE(episode.ok()) << bad;
    EXPECT_TRUE(episode.error().starts_with("invalid episodeId")) << episode.error();
  }
  EXPECT_TRUE(requests().empty());
}

}  // namespace
