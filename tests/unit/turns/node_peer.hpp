#pragma once
// A peer from tests/peers run under node, with a session connected to its
// agent: what the suites against real A2A servers start from.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "../../support/temp_dir.hpp"
#include "conversations/agent_connect.hpp"
#include "net/http_client.hpp"
#include "peer_process.hpp"
#include "support.hpp"

namespace turns_test {

template <class Base = ::testing::Test>
class NodePeerTest : public Base {
 protected:
  // Starts `script` and connects to the agent whose card is at `card_path`
  // under the peer's base; a failure fails the test.
  void start_peer(const std::string& script, const std::string& card_path) {
    auto started = testing_support::PeerProcess::start_node(script);
    ASSERT_TRUE(started.ok()) << started.error();
    peer_.emplace(std::move(*started));
    agent_id_ = peer_->base_url() + card_path;
    conversations::AgentOptions options = conversations::AgentOptions::standard();
    // A bound on every request, so a turn the client fails to end comes back
    // as a failed test instead of a stream followed for half an hour.
    options.connection.timeout = std::chrono::seconds(10);
    auto info = conversations::connect(state_, agent_id_, {}, false, dir_.path, options);
    ASSERT_TRUE(info.ok()) << info.error();
  }

  turns::SendArgs args(const std::string& text) const {
    turns::SendArgs a;
    a.agent_id = agent_id_;
    a.text = text;
    return a;
  }

  // The peer's record of what it received.
  json received() const {
    auto r = net::HttpClient().send(net::Request::get(peer_->base_url() + "/__requests"));
    EXPECT_TRUE(r.ok() && r->success());
    return r.ok() ? json::parse(r->body) : json::array();
  }

  std::optional<testing_support::PeerProcess> peer_;
  std::string agent_id_;
  TempDir dir_;
  app_state::AppState state_;
  turns::SendEnv env_;
  Events events_;
};

}  // namespace turns_test
