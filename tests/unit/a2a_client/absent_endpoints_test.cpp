// The client's own endpoints (prewarm, the activity reads) against an agent
// that has none of them: the agent written from the protocol's JSON shapes
// alone (tests/peers/protocol-agent.mjs), which counts every request.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "a2a/card.hpp"
#include "a2a/client.hpp"
#include "fake_agent.hpp"
#include "peer_process.hpp"

namespace {

using a2a_test::json;

// A plain A2A agent is asked once and not again after its 404, with the same
// text each time; a workspace agent is asked every time.
TEST(AbsentEndpoints, APlainAgentIsNotAskedAgainAfterItsNotFound) {
  auto peer = testing_support::PeerProcess::start_node(std::string(QUILLON_SOURCE_DIR) +
                                                       "/tests/peers/protocol-agent.mjs");
  ASSERT_TRUE(peer.ok()) << peer.error();
  const std::string base = peer->base_url() + "/agent";
  auto card = a2a::fetch_agent_card_with_bearer(base, std::nullopt);
  ASSERT_TRUE(card.ok()) << card.error();
  net::HttpClient client;

  struct Case {
    bool workspace;
    int asked;
  } cases[] = {{false, 1}, {true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workspace ? "workspace agent" : "plain agent");
    ASSERT_TRUE(client.send(net::Request::post(peer->base_url() + "/__reset")).ok());
    auto connection = a2a::Connection::create(*card, a2a::AuthConfig{});
    ASSERT_TRUE(connection.ok()) << connection.error();
    connection->workspace_agent = c.workspace;
    std::map<std::string, std::string> first;
    for (int i = 0; i < 3; ++i) {
      std::map<std::string, std::string> now;
      auto prewarm = connection->prewarm();
      ASSERT_FALSE(prewarm.ok());
      now["prewarm"] = prewarm.error();
      // Another query is the same endpoint.
      auto timeline =
          connection->get_text(base + "/timeline?limit=40&version=" + std::to_string(i));
      ASSERT_FALSE(timeline.ok());
      now["timeline"] = timeline.error().substr(0, timeline.error().find('?'));
      auto files = connection->get_text(base + "/files");
      ASSERT_FALSE(files.ok());
      now["files"] = files.error();
      if (i == 0) first = now;
      EXPECT_EQ(now, first) << i;
    }
    EXPECT_NE(first["prewarm"].find("404 Not Found"), std::string::npos) << first["prewarm"];

    auto listed = client.send(net::Request::get(peer->base_url() + "/__requests"));
    ASSERT_TRUE(listed.ok() && listed->success());
    std::map<std::string, int> asked;
    for (const json& r : json::parse(listed->body)) ++asked[r["path"].get<std::string>()];
    EXPECT_EQ(asked, (std::map<std::string, int>{{"/agent/files", c.asked},
                                                 {"/agent/rpc/prewarm", c.asked},
                                                 {"/agent/timeline", c.asked}}));
  }
}

}  // namespace
