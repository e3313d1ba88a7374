/*
 * Checks the registry that keeps peer connections by window: how many a window may hold, which
 * window can reach a peer, and what happens to peers that are closed or forgotten. The fixture
 * replaces the teardown with one that collects the peers handed to it, so a test can tell exactly
 * which were given up. The last test leaves the default teardown in place and watches a peer
 * disappear.
 */
#include "peer_connection/registry.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "../../support/eventually.hpp"

namespace peer_connection {
namespace {

// Gives null after a recorded failure, because a function that returns a value cannot use ASSERT.
std::shared_ptr<Peer> real_peer() {
  auto p = Peer::create(PeerConfig{}, PeerEvents{});
  EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error());
  return p.ok() ? std::shared_ptr<Peer>(std::move(*p)) : nullptr;
}

struct Registry : ::testing::Test {
  // Declared before the registry, so it outlives it: the teardown callback writes here. Holding
  // the peers also keeps their addresses valid for comparison.
  std::vector<std::shared_ptr<Peer>> torn_down;
  PeerConnections peers{[this](std::shared_ptr<Peer> p) { torn_down.push_back(std::move(p)); }};
};

TEST_F(Registry, AWindowHoldsAtMostItsShareAndTheNextIsRefused) {
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < PeerConnections::kMaxPerWindow; ++i) {
    // admit() asks whether there is room before a peer is made; add() stores the peer and gives
    // its id, and applies the limit again itself.
    ASSERT_TRUE(peers.admit("main").ok());
    auto id = peers.add("main", real_peer());
    ASSERT_TRUE(id.ok()) << id.error();
    ids.push_back(*id);
  }
  auto refused = peers.admit("main");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "peer connection refused: this window already has 8");
  // A peer made anyway (a race with another open) is refused and torn down.
  auto extra = real_peer();
  // The address is noted before the move, which leaves the shared pointer empty.
  Peer* extra_raw = extra.get();
  auto late = peers.add("main", std::move(extra));
  ASSERT_FALSE(late.ok());
  ASSERT_EQ(torn_down.size(), 1u);
  EXPECT_EQ(torn_down[0].get(), extra_raw);
  // Another window has a share of its own.
  EXPECT_TRUE(peers.admit("desktop-a").ok());
  auto other = peers.add("desktop-a", real_peer());
  ASSERT_TRUE(other.ok());
  // The refused ninth peer is not counted.
  EXPECT_EQ(peers.count("main"), 8u);
  EXPECT_EQ(peers.count("desktop-a"), 1u);
  // Closing one makes room again.
  EXPECT_TRUE(peers.close("main", ids[0]));
  EXPECT_TRUE(peers.admit("main").ok());
}

TEST_F(Registry, APageReachesOnlyItsOwnWindowsPeers) {
  auto id = *peers.add("main", real_peer());
  EXPECT_TRUE(peers.find("main", id).ok());
  // An id from another window is answered as if there were no such peer.
  auto foreign = peers.find("desktop-a", id);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error(), "no peer connection " + std::to_string(id) + " in this window");
  EXPECT_FALSE(peers.close("desktop-a", id));
  EXPECT_FALSE(peers.find("main", id + 1000).ok());
}

TEST_F(Registry, ForgettingAWindowTearsDownEveryPeerItOpenedAndNoOther) {
  std::vector<Peer*> mine;
  for (int i = 0; i < 3; ++i) {
    auto p = real_peer();
    mine.push_back(p.get());
    ASSERT_TRUE(peers.add("desktop-a", std::move(p)).ok());
  }
  auto kept = *peers.add("main", real_peer());
  EXPECT_EQ(peers.forget("desktop-a"), 3u);
  EXPECT_EQ(peers.count("desktop-a"), 0u);
  ASSERT_EQ(torn_down.size(), 3u);
  // Peers are torn down in the order in which they were added.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(torn_down[i].get(), mine[i]);
  EXPECT_TRUE(peers.find("main", kept).ok());
  // Forgetting a window that has no peers left is no error and gives 0.
  EXPECT_EQ(peers.forget("desktop-a"), 0u);
}

TEST(RegistryDefault, TearsDownOffTheCallingThread) {
  PeerConnections peers;
  // Watches the peer without owning it, so it expires when the last owner lets go.
  std::weak_ptr<Peer> watch;
  {
    auto p = real_peer();
    watch = p;
    ASSERT_TRUE(peers.add("main", std::move(p)).ok());
  }
  EXPECT_EQ(peers.forget("main"), 1u);
  // Polled, since the teardown need not be finished when forget() returns.
  EXPECT_TRUE(testing_support::eventually([&] { return watch.expired(); }));
}

}  // namespace
}  // namespace peer_connection
