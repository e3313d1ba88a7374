#pragma once
// One peer connection: a GStreamer pipeline of its own around `webrtcbin`,
// driven by the page through the service's commands. Received video is
// depayloaded to whole encoded frames (VP8, or H.264 access units in Annex B
// form) and handed out as byte messages; data channels carry strings and
// bytes both ways.
//
// Threads: the operations may be called from any thread; the ones that wait
// for the media engine's answer (offer, answer, descriptions, statistics)
// block their caller up to a time-out and belong on a worker, never on the UI
// thread. Events are delivered on GStreamer's own threads, in the order they
// happen; whoever receives them posts what touches the window to the UI
// thread. Destroying a peer stops its pipeline, which waits for GStreamer's
// threads, so that also belongs off the UI thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "peer_connection/sdp.hpp"

namespace peer_connection {

struct IceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;
};

struct PeerConfig {
  std::vector<IceServer> ice_servers;
  bool relay_only = false;
  // "balanced" (the default), "max-bundle" or "max-compat"; "balanced" runs
  // as "max-bundle", the one bundling webrtcbin has.
  std::string bundle_policy = "balanced";
};

// Reads the page's RTCConfiguration (iceServers, iceTransportPolicy,
// bundlePolicy); members it does not know are ignored.
core::Result<PeerConfig> read_config(const nlohmann::json& config);

// Where a peer's events go; both are called on GStreamer threads. Once
// `silence` has returned, no new event starts.
struct PeerEvents {
  std::function<void(const nlohmann::json& event)> json;
  // False once the receiver is gone.
  std::function<bool(std::string_view bytes)> bytes;
};

// Byte messages: a 16-byte head, then the payload.
//   video frame:  [1][codec: 1 VP8, 2 H.264][flags: 1 key frame][0][m-line, u32 BE][pts µs, u64 BE]
//   channel data: [2][0][0][0][channel key, u32 BE][0 × 8]
inline constexpr std::uint8_t kVideoFrame = 1;
inline constexpr std::uint8_t kChannelData = 2;
inline constexpr std::size_t kHeadBytes = 16;

struct Description {
  SdpType type;
  std::string sdp;
};

struct ChannelOptions {
  bool ordered = true;
  std::optional<int> max_retransmits;
  std::optional<int> max_packet_lifetime;
  std::string protocol;
  bool negotiated = false;
  std::optional<int> id;
};

// A data channel's largest message.
inline constexpr std::size_t kMaxMessageBytes = 256 * 1024;

class Peer {
 public:
  static core::Result<std::unique_ptr<Peer>> create(const PeerConfig& config, PeerEvents events);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  core::Result<Description> create_offer(std::chrono::milliseconds timeout);
  core::Result<Description> create_answer(std::chrono::milliseconds timeout);
  // A remote offer loses every video codec but VP8 and H.264 first.
  core::Status set_description(bool local, SdpType type, std::string_view sdp,
                               std::chrono::milliseconds timeout);
  core::Status add_candidate(std::uint32_t mline, std::string_view candidate);
  // A transceiver the page adds before an offer ("video" or "audio";
  // "recvonly" or "inactive": this side sends no media).
  core::Status add_transceiver(std::string_view kind, std::string_view direction);
  // Gives the channel's key, the number the page names it by.
  core::Result<std::uint32_t> create_channel(const std::string& label,
                                             const ChannelOptions& options);
  core::Status send(std::uint32_t channel, std::string_view data, bool binary);
  core::Status close_channel(std::uint32_t channel);
  // webrtcbin's statistics, one member per report, each a record.
  core::Result<nlohmann::json> stats(std::chrono::milliseconds timeout);
  // Asks the sender of the stream of that m-line for a key frame.
  void request_keyframe(std::uint32_t mline);
  // From now on no event is delivered.
  void silence();

  struct Impl;
  // Only `create` can make the key.
  class Key {
    friend class Peer;
    Key() = default;
  };
  Peer(Key, std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Starts GStreamer once per process; later calls wait for the first one.
core::Status ensure_gstreamer();

}  // namespace peer_connection
