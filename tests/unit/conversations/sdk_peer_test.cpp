// Connecting, pinging and disconnecting a real agent built on the reference
// A2A SDK (tests/peers/a2a-peer).
#include <gtest/gtest.h>

#include <filesystem>

#include "conversations/agent_connect.hpp"
#include "conversations/agent_sessions.hpp"
#include "peer_process.hpp"
#include "support.hpp"

namespace {

// Takes one agent process through its whole life with a client: ping, connect, exchange a message,
// disconnect, ping again, stop. The order matters, since the pings on either side of the session
// show that pinging does not depend on one, and the last ping needs the process gone.
const std::string kPeerDir = std::string(QUILLON_SOURCE_DIR) + "/tests/peers/a2a-peer";

TEST(SdkPeerSession, ConnectPingAndDisconnect) {
  if (!std::filesystem::exists(kPeerDir + "/node_modules/@a2a-js/sdk"))
    GTEST_SKIP() << "run npm ci in tests/peers/a2a-peer first";
  auto peer = testing_support::PeerProcess::start_node(kPeerDir + "/server.mjs");
  ASSERT_TRUE(peer.ok()) << peer.error();
  TempDir dir;
  app_state::AppState state;
  const std::string id = peer->base_url();

  EXPECT_TRUE(conversations::ping_agent(id, conv_test::quick_options()).ok());
  auto info = conversations::connect(state, id, {}, false, dir.path, conv_test::quick_options());
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->card.name, "SDK Peer");
  EXPECT_EQ(info->auth, a2a::AuthKind::none());
  auto session = state.get(id);
  ASSERT_TRUE(session.ok());

  // The session's connection talks to the peer once the prewarm let go.
  {
    // The lock lasts only for this block, so the connection is free again before disconnect runs.
    auto connection = (*session)->connection.lock();
    auto reply = connection->send_message("hello", {}, std::nullopt);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ((*reply)["result"]["status"]["message"]["parts"][0]["text"], "echo: hello");
  }

  conversations::disconnect(state, id);
  // Disconnecting removes the session from the map, while the agent itself still answers the next
  // ping.
  EXPECT_FALSE(state.get(id).ok());
  EXPECT_TRUE(conversations::ping_agent(id, conv_test::quick_options()).ok());
  peer->stop();
  // A failure now shows that ping asks the agent each time instead of reusing an earlier answer.
  EXPECT_FALSE(conversations::ping_agent(id, conv_test::quick_options()).ok());
}

}  // namespace
