// The episode of an agent that is not connected here, read through the
// coordinator's agent gateway with the tenant session.
#include <gtest/gtest.h>

#include "fleet/activity.hpp"
#include "workspace.hpp"

namespace {

using fleet_test::J;

// Reads episodes and passages for an agent that was never added to the workspace, so the command
// has to go through the coordinator under "/a/<name>/". read() fixes the agent and episode ids,
// and the tests script the matching escaped paths and compare the text or error that comes back.
// The requests carry the global session's token, so the signed-out case comes last.
class EpisodeGateway : public fleet_test::Workspace {
 protected:
  core::Result<std::string> read(std::optional<std::string> passage = {}) {
    return fleet::agent_episode(state_, dir_, "bob y", "ep/1", passage);
  }
};

TEST_F(EpisodeGateway, AnAgentKnownOnlyByNameIsReadThroughTheGateway) {
  // Both ids are escaped as single segments: "bob y" becomes "bob%20y" and "ep/1" becomes
  // "ep%2F1".
  c().script({{"method", "GET"}, {"path", "/a/bob%20y/episode/ep%2F1"}, {"body", "episode text"}});
  c().script({{"method", "GET"},
              {"path", "/a/bob%20y/memory/passage/km:p-1"},
              {"body", R"({"id":"km:p-1"})"}});
  EXPECT_EQ(*read(), "episode text");
  EXPECT_EQ(*read("km:p-1"), R"({"id":"km:p-1"})");
  auto sent = requests_to("/a/bob%20y/episode/ep%2F1");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["headers"]["authorization"], std::string("Bearer ") + fleet_test::kGlobal);
}

TEST_F(EpisodeGateway, AnswersBecomeTheGatewayTexts) {
  struct Case {
    const char* what;
    J rule;
    std::string error;
  } cases[] = {
      {"expired", {{"status", 401}}, "session expired — sign in again"},
      {"refused",
       {{"status", 500}, {"body", "x"}},
       "get episode returned 500 Internal Server Error"},
      {"silent", {{"stall", "head"}}, "get episode: "},
  };
  for (auto& k : cases) {
    k.rule["method"] = "GET";
    k.rule["path"] = "/a/bob%20y/episode/ep%2F1";
    // Each rule is for the same path, and the newest one wins, so no reset is needed between
    // cases.
    c().script(k.rule);
    auto got = read();
    ASSERT_FALSE(got.ok()) << k.what;
    if (k.error.ends_with(": "))
      EXPECT_TRUE(got.error().starts_with(k.error)) << k.what << ": " << got.error();
    else
      EXPECT_EQ(got.error(), k.error) << k.what;
  }
  // Checked while still signed in, so the refusal is due to the name and not to a missing session.
  auto dots = fleet::agent_episode(state_, dir_, "..", "ep", {});
  EXPECT_EQ(dots.error(), "invalid agentId \"..\": it must name one path segment");
  sign_out();
  EXPECT_EQ(read().error(), "not signed in");
}

}  // namespace
