// The client against a real agent built on the reference A2A SDK
// (tests/peers/a2a-peer), installed by the project's npm ci step.
#include <gtest/gtest.h>

#include <filesystem>

#include "a2a/auth.hpp"
#include "a2a/card.hpp"
#include "a2a/client.hpp"
#include "peer_process.hpp"
#include "user_locale/user_locale.hpp"

namespace {

const std::string kPeerDir = std::string(QUILLON_SOURCE_DIR) + "/tests/peers/a2a-peer";

TEST(SdkPeer, ReadsTheCardAndSendsABlockingMessage) {
  if (!std::filesystem::exists(kPeerDir + "/node_modules/@a2a-js/sdk"))
    GTEST_SKIP() << "run npm ci in tests/peers/a2a-peer first";
  auto peer = testing_support::PeerProcess::start_node(kPeerDir + "/server.mjs");
  ASSERT_TRUE(peer.ok()) << peer.error();

  auto card = a2a::fetch_agent_card_with_bearer(peer->base_url(), std::nullopt);
  ASSERT_TRUE(card.ok()) << card.error();
  EXPECT_EQ(card->name, "SDK Peer");
  EXPECT_EQ(card->protocol_version, "0.3");
  EXPECT_EQ(card->url, peer->base_url() + "/");
  EXPECT_TRUE(card->capabilities.streaming);
  EXPECT_EQ(card->auth_kind(), a2a::AuthKind::none());

  auto connection = a2a::Connection::create(std::move(*card), a2a::AuthConfig{});
  ASSERT_TRUE(connection.ok()) << connection.error();
  connection->device_id = "device-1";
  connection->locale = user_locale::valid_locale_tag("en-GB");
  auto reply = connection->send_message(
      "hello peer", {a2a::Attachment::from_bytes("note.txt", "tiny")}, std::nullopt);
  ASSERT_TRUE(reply.ok()) << reply.error();
  ASSERT_TRUE(reply->contains("result")) << reply->dump();
  const auto& task = (*reply)["result"];
  EXPECT_EQ(task["kind"], "task");
  EXPECT_EQ(task["status"]["state"], "completed");
  EXPECT_EQ(task["status"]["message"]["parts"][0]["text"], "echo: hello peer");
}

// The SDK writes an HTTP bearer scheme with a capital letter, as the scheme
// names of HTTP authentication allow.
TEST(SdkPeer, ConnectsToABearerCardWithTheToken) {
  if (!std::filesystem::exists(kPeerDir + "/node_modules/@a2a-js/sdk"))
    GTEST_SKIP() << "run npm ci in tests/peers/a2a-peer first";
  auto peer = testing_support::PeerProcess::start_node(kPeerDir + "/server.mjs",
                                                       {"--bearer", "peer-token"});
  ASSERT_TRUE(peer.ok()) << peer.error();

  auto card = a2a::fetch_agent_card_with_bearer(peer->base_url(), std::nullopt);
  ASSERT_TRUE(card.ok()) << card.error();
  ASSERT_EQ(card->auth_kind(), a2a::AuthKind::bearer()) << card->security_schemes->dump();

  auto send_with = [&](const std::string& token) {
    auto auth = a2a::resolve_auth(card->auth_kind(), a2a::Credentials{token, {}, {}});
    EXPECT_TRUE(auth.ok()) << auth.error();
    auto connection = a2a::Connection::create(*card, *auth);
    EXPECT_TRUE(connection.ok()) << connection.error();
    return connection->send_message("hello peer", {}, std::nullopt);
  };
  auto reply = send_with("peer-token");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["result"]["status"]["message"]["parts"][0]["text"], "echo: hello peer");
  // The peer does check the token.
  auto refused = send_with("another-token");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("HTTP 401 Unauthorized"), std::string::npos) << refused.error();
}

// The reference SDK without its compatibility layer speaks only its own,
// newer protocol: the card says so in words, not as a card that cannot be read.
TEST(SdkPeer, AnAgentOfANewerProtocolIsNamedAsSuch) {
  if (!std::filesystem::exists(kPeerDir + "/node_modules/@a2a-js/sdk"))
    GTEST_SKIP() << "run npm ci in tests/peers/a2a-peer first";
  auto peer = testing_support::PeerProcess::start_node(kPeerDir + "/server.mjs",
                                                       {"--protocol", "current", "--name", "Nova"});
  ASSERT_TRUE(peer.ok()) << peer.error();
  auto card = a2a::fetch_agent_card_with_bearer(peer->base_url(), std::nullopt);
  ASSERT_FALSE(card.ok());
  EXPECT_EQ(card.error(),
            "Nova speaks A2A 1.0, and this version of Quillon talks A2A 0.3 only. Ask whoever "
            "runs the agent to switch on its A2A 0.3 support.");
}

}  // namespace
