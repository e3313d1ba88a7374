/*
 * Checks the handling of text and JSON that comes from a page or a remote peer: session
 * descriptions are validated and cut down to the receivable codecs, candidates are checked by form
 * and address, and configurations are read into a struct. The helpers build one valid description,
 * from which the cases leave out or change a part. Refusals are mostly compared word for word, so
 * a new wording in the code has to be carried over here.
 */
#include "peer_connection/sdp.hpp"

#include <gtest/gtest.h>

#include "peer_connection/peer.hpp"

namespace peer_connection {
namespace {

// The part before the first media section, valid but incomplete, so it also serves alone as the
// case without media. It ends with a line break so that sections can be appended.
const std::string kSession =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n";
// What a media section must carry to be accepted: ICE credentials, a fingerprint and a setup role.
const std::string kMediaAttrs =
    "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
    "a=fingerprint:sha-256 00:11\r\na=setup:actpass\r\n";

// The argument starts with the payload types that end the m= line and goes on with the attribute
// lines, so it must end with a line break itself. The result has a video and a data section, with
// the mids 0 and 1 that the BUNDLE group names.
std::string offer_with_video(const std::string& video) {
  return kSession + "m=video 9 UDP/TLS/RTP/SAVPF " + video + kMediaAttrs + "a=mid:0\r\n" +
         "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\n" + kMediaAttrs +
         "a=mid:1\r\na=sctp-port:5000\r\n";
}

TEST(Sdp, GarbageIsRefusedWithAClearText) {
  // Lines are counted from 1 and media sections from 0 in the messages. Each case gets past the
  // checks that the earlier ones fail, so the order of the checks matters: a bad third line is
  // named before the missing s= and t= lines are.
  struct Case {
    std::string sdp;
    std::string error;
  } cases[] = {
      {"", "session description is empty"},
      {"hello", "session description does not start with \"v=0\""},
      {std::string(300 * 1024, 'a'), "session description is larger than 256 KiB"},
      {"v=0\r\no=x\r\nnot a line\r\n",
       "session description line 3 is not of the form <letter>=<value>"},
      {"v=0\r\no=x\r\nX=upper\r\n",
       "session description line 3 is not of the form <letter>=<value>"},
      {"v=0\r\no=x\r\ns=\x01\r\n",
       "session description line 3 is not of the form <letter>=<value>"},
      {"v=0\r\no=x\r\nm=video 9 RTP 96\r\n", "session description lacks its o=, s= or t= line"},
      {kSession, "session description has no media section"},
      {kSession + "m=text 9 RTP 96\r\n",
       "session description has a media section of unknown kind \"text\""},
      {kSession + "m=video 9 RTP 96\r\na=setup:actpass\r\n",
       "media section 0 has no ICE credentials"},
      {kSession + "m=video 9 RTP 96\r\na=ice-ufrag:a\r\na=ice-pwd:b\r\n",
       "media section 0 has no DTLS fingerprint or setup role"},
  };
  for (const auto& c : cases) {
    auto r = check_sdp(c.sdp);
    // Cut short because one of the cases is 300 KiB long.
    ASSERT_FALSE(r.ok()) << c.sdp.substr(0, 40);
    EXPECT_EQ(r.error(), c.error);
  }
  auto good = check_sdp(offer_with_video("96\r\na=rtpmap:96 VP8/90000\r\n"));
  ASSERT_TRUE(good.ok()) << good.error();
  // The value of a successful check is the number of media sections, here video and data.
  EXPECT_EQ(*good, 2u);
}

TEST(Sdp, RemoteOffersKeepOnlyVp8AndH264WithTheirRepairTypes) {
  // A repair type (rtx) names the type it repairs by apt, and shares its fate: 97 stays with 96
  // (VP8) and 103 with 102 (H.264), while 99 goes with 98 (VP9) and 46 with 45 (AV1). The codec
  // name is matched in any case, as "h264" shows.
  const std::string video =
      "96 97 98 99 45 46 102 103\r\n"
      "a=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 nack pli\r\n"
      "a=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n"
      "a=rtpmap:98 VP9/90000\r\na=fmtp:98 profile-id=0\r\n"
      "a=rtpmap:99 rtx/90000\r\na=fmtp:99 apt=98\r\n"
      "a=rtpmap:45 AV1/90000\r\na=rtpmap:46 rtx/90000\r\na=fmtp:46 apt=45\r\n"
      "a=rtpmap:102 h264/90000\r\na=fmtp:102 packetization-mode=1;profile-level-id=42e01f\r\n"
      "a=rtcp-fb:* transport-cc\r\n"
      "a=rtpmap:103 rtx/90000\r\na=fmtp:103 apt=102\r\n";
  auto cut = keep_receivable_video(offer_with_video(video));
  ASSERT_TRUE(cut.ok()) << cut.error();
  EXPECT_NE(cut->find("m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103\r\n"), std::string::npos) << *cut;
  // The attribute lines of a removed type must go too, not just its number in the m= line.
  for (const char* gone : {"VP9", "AV1", "apt=98", "apt=45", "profile-id=0"})
    EXPECT_EQ(cut->find(gone), std::string::npos) << gone;
  // The rtcp-fb line with "*" applies to all payload types, so it stays although it names none.
  // The data section is left alone.
  for (const char* kept : {"a=rtcp-fb:96 nack pli", "a=fmtp:97 apt=96", "a=rtcp-fb:* transport-cc",
                           "a=fmtp:102 packetization-mode=1", "a=sctp-port:5000", "a=mid:1"})
    EXPECT_NE(cut->find(kept), std::string::npos) << kept;
  EXPECT_TRUE(check_sdp(*cut).ok());

  // With no receivable codec left, the whole offer is refused instead of keeping a video section
  // without payload types.
  auto none = keep_receivable_video(offer_with_video("45\r\na=rtpmap:45 AV1/90000\r\n"));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(),
            "media section 0 offers no video codec this client can receive (VP8, H.264)");
}

TEST(Sdp, CandidatesAreChecked) {
  const std::string good = "candidate:1 1 UDP 2015363327 127.0.0.1 50000 typ host";
  EXPECT_EQ(*check_candidate(good), good);
  // The form with "a=", as it stands in a session description, is accepted and returned without
  // the prefix.
  EXPECT_EQ(*check_candidate("a=" + good), good);
  // A line break is refused even at the very end, since in a line-based format it would end the
  // candidate's line.
  struct Case {
    std::string candidate;
    std::string error;
  } cases[] = {
      {"", "ICE candidate must start with \"candidate:\""},
      {"candidate:1 1 UDP",
       "ICE candidate is not of the form \"candidate:<foundation> <component> <transport> "
       "<priority> <address> <port> typ <type>\""},
      {good + "\n", "ICE candidate holds control characters"},
      {good + std::string(1100, 'x'), "ICE candidate is longer than 1024 characters"},
  };
  for (const auto& c : cases) {
    auto r = check_candidate(c.candidate);
    ASSERT_FALSE(r.ok()) << c.candidate;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(Sdp, CandidatesNameOnePeerAndNoNameForTheDns) {
  struct Case {
    std::string address;
    std::string error;  // empty: accepted
  };
  const std::string broadcast = "ICE candidate address is a broadcast address";
  const std::string multicast = "ICE candidate address is a multicast address";
  const std::string named = "ICE candidate address is a host name other than an mDNS .local name";
  const std::vector<Case> cases = {
      {"127.0.0.1", ""},
      {"192.168.1.20", ""},
      {"10.0.0.7", ""},
      {"203.0.113.9", ""},
      {"::1", ""},
      {"fe80::1", ""},
      {"2001:db8::5", ""},
      {"1f4a3b2c-1234-4abc-9def-0123456789ab.local", ""},
      {"Host-7.LOCAL", ""},
      {"255.255.255.255", broadcast},
      {"::ffff:255.255.255.255", broadcast},
      {"224.0.0.251", multicast},
      {"239.255.255.250", multicast},
      {"::ffff:239.255.255.250", multicast},
      {"ff02::1", multicast},
      {"ff05::c", multicast},
      {"stun.example.com", named},
      {"localhost", named},
      {"peer.local.example", named},
      {".local", named},
      {"a_b.local", named},
      {"999.1.1.1", named},
  };
  for (const auto& c : cases) {
    const std::string line = "candidate:1 1 UDP 2015363327 " + c.address + " 50000 typ host";
    auto r = check_candidate(line);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.address << ": " << r.error();
      // An accepted candidate comes back unchanged, its address neither rewritten nor resolved.
      EXPECT_EQ(*r, line);
    } else {
      ASSERT_FALSE(r.ok()) << c.address;
      EXPECT_EQ(r.error(), c.error) << c.address;
    }
  }
}

TEST(Sdp, ConfigurationsAreReadOrRefused) {
  // The urls may be a list, and a key the result does not show, such as sdpSemantics, does not
  // make the configuration fail.
  auto c = read_config(nlohmann::json::parse(
      R"({"iceServers":[{"urls":["stun:stun.example:3478","turn:t.example:3478?transport=udp"],"username":"u","credential":"p"}],"iceTransportPolicy":"relay","bundlePolicy":"max-bundle","sdpSemantics":"unified-plan"})"));
  ASSERT_TRUE(c.ok()) << c.error();
  ASSERT_EQ(c->ice_servers.size(), 1u);
  EXPECT_EQ(c->ice_servers[0].urls.size(), 2u);
  EXPECT_TRUE(c->relay_only);
  EXPECT_EQ(c->bundle_policy, "max-bundle");
  // A null configuration is accepted, unlike the empty array below.
  EXPECT_TRUE(read_config(nullptr).ok());
  // One fault each: the wrong type at the top, servers that are not a list, a URL scheme other
  // than STUN or TURN, a URL that is a number, and an unknown policy.
  for (const char* bad :
       {R"([])", R"({"iceServers":{}})", R"({"iceServers":[{"urls":"http://x"}]})",
        R"({"iceServers":[{"urls":7}]})", R"({"bundlePolicy":"all"})"})
    EXPECT_FALSE(read_config(nlohmann::json::parse(bad)).ok()) << bad;
}

}  // namespace
}  // namespace peer_connection
