// Two real peers in one process: an offer with a data channel, trickled
// candidates, messages both ways, and the refusals of a hostile page.
#include "peer_connection/peer.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace peer_connection {
namespace {

using namespace std::chrono_literals;

struct Inbox {
  std::mutex m;
  std::condition_variable cv;
  std::deque<nlohmann::json> events;
  std::deque<std::string> bytes;

  PeerEvents sink() {
    return {[this](const nlohmann::json& e) {
              std::lock_guard l(m);
              events.push_back(e);
              cv.notify_all();
            },
            [this](std::string_view b) {
              std::lock_guard l(m);
              bytes.emplace_back(b);
              cv.notify_all();
              return true;
            }};
  }
  // Takes the candidates seen so far.
  std::vector<nlohmann::json> candidates() {
    std::lock_guard l(m);
    std::vector<nlohmann::json> out;
    for (auto it = events.begin(); it != events.end();) {
      if ((*it)["type"] == "ice-candidate") {
        out.push_back(*it);
        it = events.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }
  std::optional<nlohmann::json> find(const std::string& type) {
    std::lock_guard l(m);
    for (const auto& e : events)
      if (e["type"] == type) return e;
    return std::nullopt;
  }
};

TEST(Peer, TwoPeersOpenADataChannelAndTalkBothWays) {
  Inbox a_in, b_in;
  auto a = Peer::create({}, a_in.sink());
  auto b = Peer::create({}, b_in.sink());
  ASSERT_TRUE(a.ok() && b.ok());
  Peer& A = **a;
  Peer& B = **b;
  auto key_a = A.create_channel("chat", {});
  ASSERT_TRUE(key_a.ok()) << key_a.error();
  auto offer = A.create_offer(5s);
  ASSERT_TRUE(offer.ok()) << offer.error();
  EXPECT_NE(offer->sdp.find("m=application"), std::string::npos);
  ASSERT_TRUE(A.set_description(true, SdpType::offer, offer->sdp, 5s).ok());
  ASSERT_TRUE(B.set_description(false, SdpType::offer, offer->sdp, 5s).ok());
  auto answer = B.create_answer(5s);
  ASSERT_TRUE(answer.ok()) << answer.error();
  ASSERT_TRUE(B.set_description(true, SdpType::answer, answer->sdp, 5s).ok());
  ASSERT_TRUE(A.set_description(false, SdpType::answer, answer->sdp, 5s).ok());

  std::optional<nlohmann::json> b_channel, a_open;
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until && !(b_channel && a_open)) {
    for (auto& c : a_in.candidates())
      (void)B.add_candidate(c["mline"], c["candidate"].get<std::string>());
    for (auto& c : b_in.candidates())
      (void)A.add_candidate(c["mline"], c["candidate"].get<std::string>());
    b_channel = b_in.find("data-channel");
    a_open = a_in.find("channel-open");
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(b_channel) << "the answerer never heard of the channel";
  ASSERT_TRUE(a_open) << "the offerer's channel never opened";
  EXPECT_EQ((*b_channel)["label"], "chat");
  EXPECT_EQ((*a_open)["channel"], *key_a);
  auto connected = a_in.find("connection-state");
  ASSERT_TRUE(connected);

  ASSERT_TRUE(A.send(*key_a, "hello over there", false).ok());
  const std::uint32_t key_b = (*b_channel)["channel"];
  const std::string binary("\x00\x01\xff payload", 11);
  // The answerer's side may still be opening: try until it takes.
  for (int i = 0; i < 100 && !B.send(key_b, binary, true).ok(); ++i)
    std::this_thread::sleep_for(20ms);
  {
    std::unique_lock l(b_in.m);
    ASSERT_TRUE(b_in.cv.wait_for(l, 10s, [&] {
      for (const auto& e : b_in.events)
        if (e["type"] == "channel-text" && e["text"] == "hello over there") return true;
      return false;
    }));
  }
  {
    std::unique_lock l(a_in.m);
    ASSERT_TRUE(a_in.cv.wait_for(l, 10s, [&] { return !a_in.bytes.empty(); }));
    const std::string& m = a_in.bytes.front();
    ASSERT_EQ(m.size(), kHeadBytes + binary.size());
    EXPECT_EQ(m[0], static_cast<char>(kChannelData));
    EXPECT_EQ(static_cast<std::uint8_t>(m[7]), *key_a);
    EXPECT_EQ(m.substr(kHeadBytes), binary);
  }
  auto stats = A.stats(5s);
  ASSERT_TRUE(stats.ok()) << stats.error();
  bool connection = false;
  for (const auto& [id, r] : stats->items()) connection |= r.value("type", "") == "peer-connection";
  EXPECT_TRUE(connection) << stats->dump();
}

// The UDP sockets this process holds: a peer's ICE agent binds them once it
// gathers, and only a pipeline that is really gone closes them.
std::size_t udp_sockets() {
  std::set<std::string> inodes;
  for (const char* table : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string field;
      for (int i = 0; i < 10 && fields >> field; ++i) {
      }
      inodes.insert(field);
    }
  }
  std::size_t held = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* e = readdir(dir)) {
    char target[256] = {};
    const std::string path = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string t(target, static_cast<std::size_t>(n));
    if (t.starts_with("socket:[") && inodes.contains(t.substr(8, t.size() - 9))) ++held;
  }
  closedir(dir);
  return held;
}

TEST(Peer, AClosedPeerLeavesNoSocketBehind) {
  const std::size_t before = udp_sockets();
  {
    Inbox in;
    auto p = Peer::create({}, in.sink());
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE((*p)->add_transceiver("video", "recvonly").ok());
    auto offer = (*p)->create_offer(5s);
    ASSERT_TRUE(offer.ok()) << offer.error();
    ASSERT_TRUE((*p)->set_description(true, SdpType::offer, offer->sdp, 5s).ok());
    std::unique_lock l(in.m);
    ASSERT_TRUE(in.cv.wait_for(l, 10s, [&] {
      for (const auto& e : in.events)
        if (e["type"] == "ice-candidate") return true;
      return false;
    }));
    EXPECT_GT(udp_sockets(), before);
  }
  EXPECT_EQ(udp_sockets(), before);
}

TEST(Peer, AHostilePageGetsClearRefusalsAndNoCrash) {
  Inbox in;
  auto p = Peer::create({}, in.sink());
  ASSERT_TRUE(p.ok());
  Peer& P = **p;
  auto garbage = P.set_description(false, SdpType::offer, "\x7f\x45LF garbage", 2s);
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error(), "session description does not start with \"v=0\"");
  // Well formed on the surface, nonsense to the media engine.
  const std::string odd =
      "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
      "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 VP8/90000\r\na=ice-ufrag:x\r\na=ice-pwd:y\r\n"
      "a=fingerprint:sha-256 zz\r\na=setup:actpass\r\n";
  auto odd_result = P.set_description(false, SdpType::answer, odd, 5s);
  ASSERT_FALSE(odd_result.ok());
  EXPECT_NE(odd_result.error().find("setting the remote description failed"), std::string::npos)
      << odd_result.error();
  auto early = P.add_candidate(0, "candidate:1 1 UDP 1 127.0.0.1 9 typ host");
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error(), "an ICE candidate came before the remote description");
  EXPECT_FALSE(P.send(99, "x", false).ok());
  EXPECT_FALSE(P.close_channel(99).ok());
  EXPECT_FALSE(P.add_transceiver("video", "sendonly").ok());
  EXPECT_FALSE(P.add_transceiver("screen", "recvonly").ok());
  EXPECT_TRUE(P.add_transceiver("video", "recvonly").ok());
  ChannelOptions both;
  both.max_retransmits = 1;
  both.max_packet_lifetime = 1;
  EXPECT_FALSE(P.create_channel("x", both).ok());
  // Still alive and answering.
  auto offer = P.create_offer(5s);
  ASSERT_TRUE(offer.ok()) << offer.error();
  EXPECT_NE(offer->sdp.find("VP8"), std::string::npos);
  EXPECT_NE(offer->sdp.find("H264"), std::string::npos);
  EXPECT_EQ(offer->sdp.find("AV1"), std::string::npos);
}

}  // namespace
}  // namespace peer_connection
