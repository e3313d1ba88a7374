// The replies of a widely used third-party A2A server, VoltAgent's
// (tests/peers/voltagent-peer), which streams each step as the whole task
// record and names no `kind`: what the send resolves with, what reached the
// page, and what the agent received.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../../support/temp_dir.hpp"
#include "conversations/agent_connect.hpp"
#include "peer_process.hpp"
#include "support.hpp"
#include "turns/blocking_send.hpp"
#include "turns/streaming_send.hpp"

namespace {

using namespace turns_test;

const std::string kVoltDir = std::string(QUILLON_SOURCE_DIR) + "/tests/peers/voltagent-peer";

class VoltAgentPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kVoltDir + "/node_modules/@voltagent/a2a-server"))
      GTEST_SKIP() << "run npm ci in tests/peers/voltagent-peer first";
    auto started = testing_support::PeerProcess::start_node(kVoltDir + "/server.mjs");
    ASSERT_TRUE(started.ok()) << started.error();
    peer_.emplace(std::move(*started));
    agent_id_ = peer_->base_url() + "/.well-known/scripted/agent-card.json";
    conversations::AgentOptions options = conversations::AgentOptions::standard();
    options.connection.timeout = std::chrono::seconds(10);
    auto info = conversations::connect(state_, agent_id_, {}, false, dir_.path, options);
    ASSERT_TRUE(info.ok()) << info.error();
  }

  turns::SendArgs args(const std::string& text) {
    turns::SendArgs a;
    a.agent_id = agent_id_;
    a.text = text;
    return a;
  }

  // The JSON-RPC methods the agent received, in order.
  std::vector<std::string> calls() {
    auto r = net::HttpClient().send(net::Request::get(peer_->base_url() + "/__requests"));
    EXPECT_TRUE(r.ok() && r->success());
    std::vector<std::string> out;
    if (!r.ok()) return out;
    for (const json& entry : json::parse(r->body))
      if (entry["rpc"].is_string()) out.push_back(entry["rpc"]);
    return out;
  }

  std::optional<testing_support::PeerProcess> peer_;
  std::string agent_id_;
  TempDir dir_;
  app_state::AppState state_;
  turns::SendEnv env_;
  Events events_;
};

// Its records are read by their shape: the final one ends the turn with its
// text, and nothing is resubscribed or fetched again.
TEST_F(VoltAgentPeer, AStreamedReplyEndsWithTheFinalRecord) {
  auto r = turns::streaming_send(state_, env_, args("story"), events_.sink());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->state, "completed");
  EXPECT_EQ(r->text, "Once upon a time.");
  EXPECT_FALSE(r->error);
  EXPECT_FALSE(r->delivery_interrupted);
  EXPECT_FALSE(r->task_id.empty());
  EXPECT_EQ(calls(), std::vector<std::string>{"message/stream"});
  // The steps the page saw grew with the agent's text.
  std::vector<std::string> steps;
  for (const json& e : events_.values())
    if (e["msg"]["type"] == "status") steps.push_back(e["msg"]["text"]);
  EXPECT_EQ(steps, (std::vector<std::string>{"Once ", "Once upon ", "Once upon a time.",
                                             "Once upon a time."}));
}

// A stream cut short is followed up; the agent knows no tasks/resubscribe,
// and the task it finished meanwhile gives the whole reply.
TEST_F(VoltAgentPeer, ACutStreamEndsWithTheTaskTheAgentFinished) {
  auto r = turns::streaming_send(state_, env_, args("story, cut"), events_.sink());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->state, "completed");
  EXPECT_EQ(r->text, "Once upon a time.");
  EXPECT_FALSE(r->delivery_interrupted);
  const std::vector<std::string> got = calls();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "message/stream");
  EXPECT_EQ(got.back(), "tasks/get");
}

TEST_F(VoltAgentPeer, ABlockingReplyIsTheTasksStatusText) {
  auto r = turns::blocking_send(state_, env_, args("hello there"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->state, "completed");
  EXPECT_EQ(r->text, "You said: hello there");
  EXPECT_EQ(calls(), std::vector<std::string>{"message/send"});
}

}  // namespace
