// The replies of a widely used third-party A2A server, VoltAgent's
// (tests/peers/voltagent-peer), which streams each step as the whole task
// record and names no `kind`: what the send resolves with, what reached the
// page, and what the agent received.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "node_peer.hpp"
#include "turns/blocking_send.hpp"
#include "turns/streaming_send.hpp"

namespace {

using namespace turns_test;

const std::string kVoltDir = std::string(QUILLON_SOURCE_DIR) + "/tests/peers/voltagent-peer";

class VoltAgentPeer : public NodePeerTest<> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kVoltDir + "/node_modules/@voltagent/a2a-server"))
      GTEST_SKIP() << "run npm ci in tests/peers/voltagent-peer first";
    start_peer(kVoltDir + "/server.mjs", "/.well-known/scripted/agent-card.json");
  }

  // The JSON-RPC methods the agent received, in order.
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const json& entry : received())
      if (entry["rpc"].is_string()) out.push_back(entry["rpc"]);
    return out;
  }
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
