// Connecting by URL to the cards conformant agents serve: the reference SDK's
// server (tests/peers/a2a-peer) and an agent written from the protocol's JSON
// shapes (tests/peers/protocol-agent.mjs), which records every request.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conversations/agent_connect.hpp"
#include "peer_process.hpp"
#include "support.hpp"

namespace {

using nlohmann::json;

const std::string kSdkDir = std::string(QUILLON_SOURCE_DIR) + "/tests/peers/a2a-peer";

class PeerCards : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing_support::PeerProcess::start_node(std::string(QUILLON_SOURCE_DIR) +
                                                            "/tests/peers/protocol-agent.mjs");
    ASSERT_TRUE(started.ok()) << started.error();
    peer_.emplace(std::move(*started));
  }
  std::string at(const std::string& path) const { return peer_->base_url() + path; }
  core::Result<a2a::AgentCardInfo> connect(const std::string& url) {
    return conversations::connect(state_, url, {}, false, dir_.path, conv_test::quick_options());
  }
  // "METHOD path" of every request the peer received.
  std::vector<std::string> received() {
    auto r = net::HttpClient().send(net::Request::get(at("/__requests")));
    EXPECT_TRUE(r.ok() && r->success());
    std::vector<std::string> out;
    if (r.ok())
      for (const json& e : json::parse(r->body))
        out.push_back(e["method"].get<std::string>() + " " + e["path"].get<std::string>());
    return out;
  }
  std::string endpoint(const std::string& id) {
    auto session = state_.get(id);
    EXPECT_TRUE(session.ok());
    return session.ok() ? (*session)->connection.lock()->url : std::string();
  }

  std::optional<testing_support::PeerProcess> peer_;
  TempDir dir_;
  app_state::AppState state_;
};

// A card that prefers another transport but lists a JSON-RPC interface is
// spoken to there; its messages reach the agent.
TEST_F(PeerCards, AJsonRpcInterfaceAmongTheOthersIsUsed) {
  auto info = connect(at("/rest-first"));
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(endpoint(at("/rest-first")), at("/rest-first/rpc"));
  auto reply = (*state_.get(at("/rest-first")))->connection.lock()->send_message("hi", {}, {});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["result"]["status"]["state"], "completed");
  for (const auto& r : received()) EXPECT_FALSE(r.starts_with("POST /rest-first/rest")) << r;

  if (!std::filesystem::exists(kSdkDir + "/node_modules/@a2a-js/sdk"))
    GTEST_SKIP() << "run npm ci in tests/peers/a2a-peer first";
  auto sdk = testing_support::PeerProcess::start_node(kSdkDir + "/server.mjs");
  ASSERT_TRUE(sdk.ok()) << sdk.error();
  const std::string via_rest = sdk->base_url() + "/via-rest";
  auto sdk_info = connect(via_rest);
  ASSERT_TRUE(sdk_info.ok()) << sdk_info.error();
  EXPECT_EQ(endpoint(via_rest), sdk->base_url() + "/");
  auto echoed = (*state_.get(via_rest))->connection.lock()->send_message("hi", {}, {});
  ASSERT_TRUE(echoed.ok()) << echoed.error();
  EXPECT_EQ((*echoed)["result"]["status"]["message"]["parts"][0]["text"], "echo: hi");
}

// With no JSON-RPC interface at all the connect is refused in words, and no
// session is left behind.
TEST_F(PeerCards, AnAgentWithoutJsonRpcIsRefused) {
  auto info = connect(at("/rest-only"));
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.error(),
            "This agent offers no JSON-RPC interface (its card names HTTP+JSON), which is the "
            "only way Quillon talks to agents.");
  EXPECT_FALSE(state_.get(at("/rest-only")).ok());
  for (const auto& r : received()) EXPECT_FALSE(r.starts_with("POST")) << r;
}

// An empty securitySchemes with an empty security list asks for nothing.
TEST_F(PeerCards, NoSchemeMeansNoCredentials) {
  auto info = connect(at("/agent"));
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->auth, a2a::AuthKind::none());
  auto reply = (*state_.get(at("/agent")))->connection.lock()->send_message("hi", {}, {});
  ASSERT_TRUE(reply.ok()) << reply.error();
}

// An address that names the card itself is fetched as it is.
TEST_F(PeerCards, AFullCardAddressIsFetchedAsItIs) {
  auto info = connect(at("/cards/agent.json"));
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->card.name, "Protocol Agent");
  EXPECT_EQ(endpoint(at("/cards/agent.json")), at("/agent/rpc"));
  const auto got = received();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], "GET /cards/agent.json");
}

}  // namespace
