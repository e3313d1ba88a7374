// Two real peers in one process: an offer with a data channel, trickled
// candidates, messages both ways, and the refusals of a hostile page.
#include "peer_connection/peer.hpp"

#include <dirent.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "../../support/eventually.hpp"
#include "peer_connection/ice_agent.hpp"
#include "peer_connection/webrtc_api.hpp"

namespace peer_connection {
namespace {

using namespace std::chrono_literals;

// How long a test gives the media engine for an answer it expects: what
// decides a result is the answer, never how fast a busy machine gave it.
constexpr auto kWait = testing_support::kGenerous;

// Collects what one peer reports. The mutex guards both deques, since events may arrive while a
// test is reading, and the condition variable wakes tests that wait for a certain event.
struct Inbox {
  std::mutex m;
  std::condition_variable cv;
  std::deque<nlohmann::json> events;
  std::deque<std::string> bytes;

  // The callbacks keep a raw pointer to this inbox. The tests declare the inbox before its peer,
  // so the peer is destroyed first and cannot report into a dead inbox.
  PeerEvents sink() {
    return {[this](const nlohmann::json& e) {
              std::lock_guard l(m);
              events.push_back(e);
              cv.notify_all();
            },
            [this](std::string_view b) {
              std::lock_guard l(m);
              // Copied into an owned string, because a string_view owns nothing and the deque
              // outlives the call.
              bytes.emplace_back(b);
              cv.notify_all();
              return true;
            }};
  }
  // Takes the candidates seen so far.
  std::vector<nlohmann::json> candidates() {
    // Candidates are removed as they are returned, so a loop that polls hands each one over once.
    // Events of other types stay in place, in order, for find().
    std::lock_guard l(m);
    std::vector<nlohmann::json> out;
    for (auto it = events.begin(); it != events.end();) {
      if ((*it)["type"] == "ice-candidate") {
        out.push_back(*it);
        // erase() already returns the following element, so the iterator is advanced by hand only
        // when nothing was erased.
        it = events.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }
  // Returns the oldest event of the type, as a copy that stays valid once the lock is released.
  // Where a type is reported several times, such as a connection state, later ones are not seen
  // through this.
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
  // The first dereference opens the result, the second the pointer in it, so this has to follow
  // the check that both succeeded.
  Peer& A = **a;
  Peer& B = **b;
  auto key_a = A.create_channel("chat", {});
  ASSERT_TRUE(key_a.ok()) << key_a.error();
  // The order is that of WebRTC negotiation: the offerer sets its offer as local, the answerer
  // sets it as remote and only then can make an answer, which is set as local there and as remote
  // here. The first argument is true for a peer's own description and false for the other side's.
  auto offer = A.create_offer(kWait);
  ASSERT_TRUE(offer.ok()) << offer.error();
  EXPECT_NE(offer->sdp.find("m=application"), std::string::npos);
  ASSERT_TRUE(A.set_description(true, SdpType::offer, offer->sdp, kWait).ok());
  ASSERT_TRUE(B.set_description(false, SdpType::offer, offer->sdp, kWait).ok());
  auto answer = B.create_answer(kWait);
  ASSERT_TRUE(answer.ok()) << answer.error();
  ASSERT_TRUE(B.set_description(true, SdpType::answer, answer->sdp, kWait).ok());
  ASSERT_TRUE(A.set_description(false, SdpType::answer, answer->sdp, kWait).ok());

  std::optional<nlohmann::json> b_channel, a_open;
  // Candidates appear over time, so each round carries the new ones across in both directions
  // before it looks for the result. Whether a single candidate is taken does not matter here; the
  // two channel events decide.
  EXPECT_TRUE(testing_support::eventually([&] {
    for (auto& c : a_in.candidates())
      (void)B.add_candidate(c["mline"], c["candidate"].get<std::string>());
    for (auto& c : b_in.candidates())
      (void)A.add_candidate(c["mline"], c["candidate"].get<std::string>());
    // The two ends learn of the channel differently: the answerer is told of a channel it did not
    // create, while the offerer hears that its own has opened.
    b_channel = b_in.find("data-channel");
    a_open = a_in.find("channel-open");
    return b_channel && a_open;
  }));
  ASSERT_TRUE(b_channel) << "the answerer never heard of the channel";
  ASSERT_TRUE(a_open) << "the offerer's channel never opened";
  EXPECT_EQ((*b_channel)["label"], "chat");
  EXPECT_EQ((*a_open)["channel"], *key_a);
  auto connected = a_in.find("connection-state");
  ASSERT_TRUE(connected);
  // With data channels alone there is no transceiver, yet ICE gets through;
  // a client that waits for "connected" before sending must hear so.
  for (Inbox* in : {&a_in, &b_in}) {
    // The predicate runs with the inbox locked, so it walks the events itself; calling find()
    // there would lock the same non-recursive mutex again. While waiting, the lock is released and
    // the callbacks can add events.
    std::unique_lock l(in->m);
    EXPECT_TRUE(in->cv.wait_for(l, 10s,
                                [&] {
                                  for (const auto& e : in->events)
                                    if (e["type"] == "ice-connection-state" &&
                                        (e["state"] == "connected" || e["state"] == "completed"))
                                      return true;
                                  return false;
                                }))
        << (in == &a_in ? "the offerer" : "the answerer") << " never reported ICE connected";
  }

  ASSERT_TRUE(A.send(*key_a, "hello over there", false).ok());
  // Each side has its own key for the same channel. The answerer sends with the one from its
  // event, not with the offerer's.
  const std::uint32_t key_b = (*b_channel)["channel"];
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end: three raw bytes and the eight of " payload" make 11.
  const std::string binary("\x00\x01\xff payload", 11);
  // The answerer's side may still be opening: try until it takes.
  ASSERT_TRUE(testing_support::eventually([&] { return B.send(key_b, binary, true).ok(); }));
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
    // A binary message arrives as a head of kHeadBytes followed by the payload unchanged. Byte 0
    // tells the kind of message and byte 7 carries the channel key.
    ASSERT_EQ(m.size(), kHeadBytes + binary.size());
    EXPECT_EQ(m[0], static_cast<char>(kChannelData));
    // The cast keeps a byte above 127 from comparing as a negative number. One byte is compared
    // with the whole key, so this holds for keys below 256.
    EXPECT_EQ(static_cast<std::uint8_t>(m[7]), *key_a);
    EXPECT_EQ(m.substr(kHeadBytes), binary);
  }
  auto stats = A.stats(kWait);
  ASSERT_TRUE(stats.ok()) << stats.error();
  bool connection = false;
  // The statistics are an object keyed by id, so the entry is looked for by its type. An entry
  // without a type counts as an empty string and does not match.
  for (const auto& [id, r] : stats->items()) connection |= r.value("type", "") == "peer-connection";
  EXPECT_TRUE(connection) << stats->dump();

  // Closing goes through the channel's own action signal: both ends hear
  // of it, and the closed channel refuses to send with the library's reason.
  ASSERT_TRUE(A.close_channel(*key_a).ok());
  // Each end is paired with its own key, since the close event names the channel by the key of the
  // side that reports it.
  for (const auto& end : {std::pair{&a_in, *key_a}, std::pair{&b_in, key_b}}) {
    Inbox* in = end.first;
    const std::uint32_t key = end.second;
    std::unique_lock l(in->m);
    EXPECT_TRUE(in->cv.wait_for(l, 10s,
                                [&] {
                                  for (const auto& e : in->events)
                                    if (e["type"] == "channel-close" && e["channel"] == key)
                                      return true;
                                  return false;
                                }))
        << (in == &a_in ? "the offerer" : "the answerer") << " never heard the channel close";
  }
  auto late = A.send(*key_a, "too late", false);
  ASSERT_FALSE(late.ok());
  EXPECT_NE(late.error().find("data channel send failed: "), std::string::npos) << late.error();
  EXPECT_NE(late.error(), "data channel send failed: not open")
      << "the refusal carries the library's own reason";
}

// What is declared by hand instead of taken from the library's headers
// must agree with the library that is loaded: a description's fields read
// back as made, and the enumerations this program names by nick exist
// where it names them.
TEST(IceAgent, MapsNoPortsThroughUpnp) {
  // The library has to be initialised before an element can be made from a factory.
  ASSERT_TRUE(ensure_gstreamer().ok());
  GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
  ASSERT_NE(webrtc, nullptr);
  // A new element has a floating reference. Sinking it makes this test the owner, so that the
  // unref at the end frees the element.
  gst_object_ref_sink(webrtc);
  // libnice's default: the agent would announce itself to every router.
  EXPECT_EQ(ice_agent_upnp(webrtc), true);
  EXPECT_TRUE(keep_ice_agent_off_upnp(webrtc).ok());
  EXPECT_EQ(ice_agent_upnp(webrtc), false);
  gst_object_unref(webrtc);
}

TEST(WebRtcApi, AgreesWithTheLoadedLibrary) {
  ASSERT_TRUE(ensure_gstreamer().ok());
  EXPECT_TRUE(webrtc_api::layout_matches());
  // A type name the library does not know gives null instead of a description of some default
  // type.
  EXPECT_EQ(webrtc_api::make_description("no-such-type", nullptr), nullptr);

  GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
  ASSERT_NE(webrtc, nullptr);
  gst_object_ref_sink(webrtc);
  // The taken field tells whether set_enum must accept the pair. Refusals cover a nick the
  // enumeration lacks, a property that does not exist and a property that is not an enumeration.
  struct Set {
    const char* property;
    const char* nick;
    bool taken;
  };
  for (const Set& c :
       {Set{"bundle-policy", "max-compat", true}, Set{"bundle-policy", "max-bundle", true},
        Set{"bundle-policy", "most-bundled", false}, Set{"ice-transport-policy", "relay", true},
        Set{"ice-transport-policy", "all", true}, Set{"no-such-property", "relay", false},
        Set{"stun-server", "relay", false}}) {
    // Read before the attempt, because a refused value must leave the property as it was: after
    // "max-bundle" is set, the refused "most-bundled" must still read back as "max-bundle".
    const std::string before = webrtc_api::get_enum(webrtc, c.property);
    EXPECT_EQ(webrtc_api::set_enum(webrtc, c.property, c.nick), c.taken)
        << c.property << "=" << c.nick;
    EXPECT_EQ(webrtc_api::get_enum(webrtc, c.property), c.taken ? c.nick : before)
        << c.property << "=" << c.nick;
  }
  EXPECT_EQ(webrtc_api::get_enum(webrtc, "ice-connection-state"), "new");
  // The property exists but is not an enumeration, so there is no nick to give.
  EXPECT_EQ(webrtc_api::get_enum(webrtc, "stun-server"), "unknown");

  // The index is the position of the signal's argument, counted from 0. For "add-transceiver"
  // argument 0 is the direction, argument 1 is caps and so has no nicks, and index 2 lies past the
  // last argument.
  struct Arg {
    const char* signal;
    guint index;
    const char* nick;
    bool known;
  };
  for (const Arg& c :
       {Arg{"add-transceiver", 0, "recvonly", true}, Arg{"add-transceiver", 0, "inactive", true},
        Arg{"add-transceiver", 0, "sendonly", true},
        Arg{"add-transceiver", 0, "listen-only", false},
        Arg{"add-transceiver", 1, "recvonly", false}, Arg{"add-transceiver", 2, "recvonly", false},
        Arg{"no-such-signal", 0, "recvonly", false}})
    EXPECT_EQ(webrtc_api::signal_enum(webrtc, c.signal, c.index, c.nick).has_value(), c.known)
        << c.signal << "[" << c.index << "]=" << c.nick;
  gst_object_unref(webrtc);
}

// A transceiver's direction reaches webrtcbin by its nick: the offer says it.
TEST(Peer, OffersTheDirectionAskedFor) {
  for (const char* direction : {"recvonly", "inactive"}) {
    // A new peer for each direction, so the offer holds no line from the transceiver of the round
    // before.
    Inbox in;
    auto p = Peer::create({}, in.sink());
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE((*p)->add_transceiver("video", direction).ok()) << direction;
    auto offer = (*p)->create_offer(5s);
    ASSERT_TRUE(offer.ok()) << offer.error();
    EXPECT_NE(offer->sdp.find(std::string("a=") + direction), std::string::npos) << offer->sdp;
  }
}

// A sender like the ones this client meets: webrtcbin with max-bundle,
// offering one VP8 stream and a data channel.
struct Sender {
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  GObject* channel = nullptr;  // a GstWebRTCDataChannel
  // Guards the candidates, which the signal handler adds from webrtcbin's side while the test
  // takes them.
  std::mutex m;
  std::vector<std::pair<guint, std::string>> candidates;

  // The part of the pipeline between the raw test picture and webrtcbin: encoder, payloader and a
  // caps filter that fixes codec and payload type. With at most 30 frames between key frames at 30
  // frames a second, one comes at least about every second.
  static constexpr const char* kVp8 =
      "vp8enc deadline=1 keyframe-max-dist=30 ! rtpvp8pay pt=96 ! "
      "application/x-rtp,media=video,encoding-name=VP8,payload=96";
  // A config-interval of -1 sends the H.264 parameter sets along with every key frame, so a
  // receiver can start at any of them.
  static constexpr const char* kH264 =
      "openh264enc ! rtph264pay pt=102 config-interval=-1 ! "
      "application/x-rtp,media=video,encoding-name=H264,payload=102";

  explicit Sender(const char* encoder = kVp8) {
    // EXPECT and not ASSERT, because an ASSERT returns from its function with a value, which a
    // constructor cannot do.
    EXPECT_TRUE(ensure_gstreamer().ok());
    const std::string launch =
        std::string(
            "webrtcbin name=send bundle-policy=max-bundle "
            "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=30/1 ! ") +
        encoder + " ! send.";
    pipeline = gst_parse_launch(launch.c_str(), nullptr);
    // This returns a reference of its own, which the destructor gives back apart from the
    // pipeline's.
    webrtc = gst_bin_get_by_name(GST_BIN(pipeline), "send");
    // Connected before the pipeline leaves its initial state, so no candidate can be missed. The
    // handler has to be a plain function, so it captures nothing and gets this object through the
    // user data pointer; the object must therefore stay where it is.
    g_signal_connect(webrtc, "on-ice-candidate",
                     G_CALLBACK(+[](GstElement*, guint mline, gchar* c, gpointer data) {
                       auto* self = static_cast<Sender*>(data);
                       std::lock_guard l(self->m);
                       self->candidates.emplace_back(mline, c);
                     }),
                     this);
    // webrtcbin makes data channels only once it is at least READY. Creating the channel before
    // PLAYING also gets it into the first offer.
    gst_element_set_state(pipeline, GST_STATE_READY);
    g_signal_emit_by_name(webrtc, "create-data-channel", "chat", nullptr, &channel);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
  }
  ~Sender() {
    // GStreamer requires an element to be in the NULL state before its last reference goes. This
    // also stops the pipeline before the members its handler uses are destroyed.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (channel) g_object_unref(channel);
    gst_object_unref(webrtc);
    gst_object_unref(pipeline);
  }
  // Makes the offer, sets it as the local description, which lets gathering begin, and returns its
  // text for the other peer.
  std::string offer() {
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
    // Blocks until webrtcbin has replied, since the offer is made on its own thread.
    gst_promise_wait(promise);
    webrtc_api::SessionDescription* desc = nullptr;
    // The getter copies the description out of the reply, so it stays usable after the promise,
    // which owns the reply, is dropped. The copy is ours to free.
    gst_structure_get(gst_promise_get_reply(promise), "offer", webrtc_api::description_type(),
                      &desc, nullptr);
    gst_promise_unref(promise);
    // No promise is passed, so the call does not report the outcome here; a failure would show up
    // later as a connection that never completes.
    g_signal_emit_by_name(webrtc, "set-local-description", desc, nullptr);
    gchar* text = gst_sdp_message_as_text(desc->sdp);
    std::string sdp(text);
    // The text was allocated by GLib and is freed after the copy into the string.
    g_free(text);
    webrtc_api::free_description(desc);
    return sdp;
  }
  // Completes the negotiation that offer() began, so it must come after it. The text is parsed and
  // wrapped as an answer before webrtcbin gets it as the remote description.
  void answer(const std::string& sdp) {
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new_from_text(sdp.c_str(), &message);
    auto* desc = webrtc_api::make_description("answer", message);
    g_signal_emit_by_name(webrtc, "set-remote-description", desc, nullptr);
    webrtc_api::free_description(desc);
  }
  std::vector<std::pair<guint, std::string>> take_candidates() {
    std::lock_guard l(m);
    // Leaves an empty list behind under the same lock, so each candidate is handed over once and
    // none added meanwhile is lost.
    return std::exchange(candidates, {});
  }
};

// The page's default configuration against a max-bundle sender: the
// connection completes and whole VP8 frames come out, a key frame first.
TEST(Peer, ReceivesVideoFromAMaxBundleSenderWithTheDefaultConfiguration) {
  Sender sender;
  Inbox in;
  auto p = Peer::create({}, in.sink());
  ASSERT_TRUE(p.ok());
  Peer& P = **p;
  // Here the sender offers and the peer under test answers, so the offer is set as remote and the
  // peer's own answer as local.
  const std::string offer = sender.offer();
  ASSERT_TRUE(P.set_description(false, SdpType::offer, offer, kWait).ok());
  auto answer = P.create_answer(kWait);
  ASSERT_TRUE(answer.ok()) << answer.error();
  ASSERT_TRUE(P.set_description(true, SdpType::answer, answer->sdp, kWait).ok());
  EXPECT_NE(answer->sdp.find("a=group:BUNDLE"), std::string::npos) << answer->sdp;
  sender.answer(answer->sdp);

  std::optional<std::string> frame;
  // Each round first carries new candidates both ways, then looks through the messages received so
  // far for a video frame.
  EXPECT_TRUE(testing_support::eventually([&] {
    for (auto& [mline, c] : sender.take_candidates()) (void)P.add_candidate(mline, c);
    for (auto& c : in.candidates()) {
      const std::string text = c["candidate"];
      // An empty candidate text marks the end of gathering in WebRTC and names no address, so it
      // is not passed on.
      if (!text.empty())
        g_signal_emit_by_name(sender.webrtc, "add-ice-candidate", c["mline"].get<guint>(),
                              text.c_str());
    }
    {
      std::lock_guard l(in.m);
      // The inbox keeps messages in order of arrival and the first match is kept, so this is the
      // first frame that came out. The size test asks for a payload behind the head, and makes
      // reading byte 0 valid.
      for (const auto& b : in.bytes)
        if (!frame && b.size() > kHeadBytes && b[0] == static_cast<char>(kVideoFrame)) frame = b;
    }
    return frame.has_value();
  }));
  ASSERT_TRUE(frame) << "no video frame came through; connection: "
                     << in.find("connection-state").value_or(nullptr).dump();
  // The head of a video frame: byte 0 is the kind, byte 1 the codec, 1 for VP8, and byte 2 is 1
  // for a key frame. A decoder cannot start on any other sort of frame.
  EXPECT_EQ((*frame)[1], 1) << "VP8";
  EXPECT_EQ((*frame)[2], 1) << "the first frame out is a key frame";
  auto track = in.find("track");
  ASSERT_TRUE(track);
  EXPECT_EQ((*track)["codec"], "VP8");
}

// A stand-in for the H.264 depayloader, counting its instances, so a test
// sees whether a chain given up on is freed. webrtcbin itself never makes
// one, so only the received stream's chain counts.
std::atomic<int> g_stand_ins_alive{0};
std::atomic<int> g_stand_ins_made{0};
GObjectFinalizeFunc g_stand_in_parent_finalize = nullptr;

// Registers the type on the first call and returns the same one afterwards. The static matters:
// GObject type names are unique in a process, so a second registration under the same name would
// fail.
GType stand_in_type() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(GstElementClass);
    info.instance_size = sizeof(GstElement);
    info.class_init = [](gpointer klass, gpointer) {
      auto* object = G_OBJECT_CLASS(klass);
      // A new class starts as a copy of its parent's, so at this point the field still holds the
      // parent's finalizer. It has to be saved before it is replaced.
      g_stand_in_parent_finalize = object->finalize;
      object->finalize = [](GObject* o) {
        --g_stand_ins_alive;
        // Without this call GstElement would not free what it holds for the instance.
        g_stand_in_parent_finalize(o);
      };
      // GStreamer expects an element class to carry this description when it is registered.
      gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "stand-in", "Depayloader",
                                            "counts its instances", "tests");
    };
    // Runs once for each instance made, and the finalizer once for each one freed, so the first
    // count is the number that still exist.
    info.instance_init = [](GTypeInstance*, gpointer) {
      ++g_stand_ins_alive;
      ++g_stand_ins_made;
    };
    return g_type_register_static(GST_TYPE_ELEMENT, "QuillonTestStandIn", &info, GTypeFlags(0));
  }();
  return type;
}

// For one scope, the H.264 depayloader is a counted stand-in and the parser
// after it cannot be made; the registry is as it was afterwards.
class MissingParser {
 public:
  MissingParser() {
    EXPECT_TRUE(ensure_gstreamer().ok());
    // Their plug-ins loaded first: a plug-in loaded later would register
    // its elements again over the stand-in.
    for (const char* plugin : {"rtp", "videoparsersbad"})
      if (GstPlugin* loaded = gst_plugin_load_by_name(plugin)) gst_object_unref(loaded);
    // Lookup gives a reference of its own, and it is kept in removed_. Removal drops the
    // registry's reference, so ours is what keeps the feature alive until it is put back.
    GstRegistry* registry = gst_registry_get();
    for (const char* name : {"rtph264depay", "h264parse"}) {
      GstPluginFeature* feature = gst_registry_lookup_feature(registry, name);
      EXPECT_NE(feature, nullptr) << name;
      if (!feature) continue;
      gst_registry_remove_feature(registry, feature);
      removed_.push_back(feature);
    }
    EXPECT_TRUE(gst_element_register(nullptr, "rtph264depay", GST_RANK_NONE, stand_in_type()));
  }
  ~MissingParser() {
    GstRegistry* registry = gst_registry_get();
    if (GstPluginFeature* stand_in = gst_registry_lookup_feature(registry, "rtph264depay")) {
      gst_registry_remove_feature(registry, stand_in);
      gst_object_unref(stand_in);
    }
    for (GstPluginFeature* feature : removed_) {
      gst_registry_add_feature(registry, feature);
      // The registry has taken its own reference by now, so the one held since the constructor is
      // released.
      gst_object_unref(feature);
    }
  }
  // A copy would hold the same references and release them a second time.
  MissingParser(const MissingParser&) = delete;
  MissingParser& operator=(const MissingParser&) = delete;

 private:
  // Holds one reference to each feature taken out of the registry.
  std::vector<GstPluginFeature*> removed_;
};

TEST(Peer, AStreamWhoseChainCannotBeMadeLeavesNothingBehind) {
  // Declared first, so the registry is changed before any pipeline is built and restored after the
  // peer and the sender are gone.
  MissingParser missing;
  Sender sender(Sender::kH264);
  Inbox in;
  auto p = Peer::create({}, in.sink());
  ASSERT_TRUE(p.ok());
  Peer& P = **p;
  const std::string offer = sender.offer();
  ASSERT_TRUE(P.set_description(false, SdpType::offer, offer, kWait).ok());
  auto answer = P.create_answer(kWait);
  ASSERT_TRUE(answer.ok()) << answer.error();
  ASSERT_TRUE(P.set_description(true, SdpType::answer, answer->sdp, kWait).ok());
  sender.answer(answer->sdp);
  EXPECT_TRUE(testing_support::eventually([&] {
    for (auto& [mline, c] : sender.take_candidates()) (void)P.add_candidate(mline, c);
    for (auto& c : in.candidates()) {
      const std::string text = c["candidate"];
      if (!text.empty())
        g_signal_emit_by_name(sender.webrtc, "add-ice-candidate", c["mline"].get<guint>(),
                              text.c_str());
    }
    // find() gives the oldest error, so the wait succeeds only if this failure is the first one
    // reported.
    const auto error = in.find("error");
    return error && (*error)["message"] == "a depayloader could not be made";
  }));
  // The depayloader was made before the parser failed, and is gone again.
  EXPECT_GT(g_stand_ins_made.load(), 0);
  // Read as soon as the error is seen, without a further wait, so the chain must be freed before
  // the error is reported.
  EXPECT_EQ(g_stand_ins_alive.load(), 0);
  EXPECT_FALSE(in.find("track"));
}

// The UDP sockets this process holds: a peer's ICE agent binds them once it
// gathers, and only a pipeline that is really gone closes them.
std::size_t udp_sockets() {
  // The kernel's tables list the UDP sockets of the whole network namespace, not just this
  // process's. So their inode numbers are collected first and then matched against the process's
  // own descriptors.
  std::set<std::string> inodes;
  for (const char* table : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    // The first line holds the column titles.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string field;
      // The empty body is intended: each pass overwrites the field, and after ten the tenth
      // column, the inode, is left in it.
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
    // readlink does not end the text with a zero, so the length it returns is used to build the
    // string.
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    // Entries that are not links, such as "." and "..", fail here and are passed over.
    if (n <= 0) continue;
    const std::string t(target, static_cast<std::size_t>(n));
    // A socket's link reads like "socket:[12345]". That is 14 characters; skipping the first 8 and
    // taking 14 - 9 = 5 leaves "12345", the form found in the tables.
    if (t.starts_with("socket:[") && inodes.contains(t.substr(8, t.size() - 9))) ++held;
  }
  closedir(dir);
  return held;
}

TEST(Peer, AClosedPeerLeavesNoSocketBehind) {
  // Counted before the peer exists, so sockets that the process already holds do not disturb the
  // result.
  const std::size_t before = udp_sockets();
  {
    Inbox in;
    auto p = Peer::create({}, in.sink());
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE((*p)->add_transceiver("video", "recvonly").ok());
    auto offer = (*p)->create_offer(kWait);
    ASSERT_TRUE(offer.ok()) << offer.error();
    // Setting the local description is what starts gathering, and gathering binds the sockets.
    ASSERT_TRUE((*p)->set_description(true, SdpType::offer, offer->sdp, kWait).ok());
    // Declared last in the scope, so it is released before the peer is destroyed; an event
    // reported during teardown could otherwise wait for this lock forever.
    std::unique_lock l(in.m);
    ASSERT_TRUE(in.cv.wait_for(l, 10s, [&] {
      for (const auto& e : in.events)
        if (e["type"] == "ice-candidate") return true;
      return false;
    }));
    // Shows that the count does notice the peer's sockets; without it the equality below would
    // also hold if none had ever been opened.
    EXPECT_GT(udp_sockets(), before);
  }
  // Compared right after the scope ends, without polling, so destroying the peer must close its
  // sockets before it returns.
  EXPECT_EQ(udp_sockets(), before);
}

TEST(Peer, AHostilePageGetsClearRefusalsAndNoCrash) {
  // One peer takes all the refusals in turn, so each must leave it fit for the next call and for
  // the offer at the end.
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
  // Passes the check of the text, since credentials, fingerprint and role are all present, and so
  // reaches the media engine. It is also an answer to a peer that has made no offer.
  auto odd_result = P.set_description(false, SdpType::answer, odd, kWait);
  ASSERT_FALSE(odd_result.ok());
  EXPECT_NE(odd_result.error().find("setting the remote description failed"), std::string::npos)
      << odd_result.error();
  // Neither description above was accepted, so the peer still has no remote description to which a
  // candidate could belong.
  auto early = P.add_candidate(0, "candidate:1 1 UDP 1 127.0.0.1 9 typ host");
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error(), "an ICE candidate came before the remote description");
  // This peer has created no channel, so the key 99 belongs to none.
  EXPECT_FALSE(P.send(99, "x", false).ok());
  EXPECT_FALSE(P.close_channel(99).ok());
  // The receiving direction and the kind "video" are accepted below, so these two calls fail for
  // the direction and for the kind.
  EXPECT_FALSE(P.add_transceiver("video", "sendonly").ok());
  EXPECT_FALSE(P.add_transceiver("screen", "recvonly").ok());
  EXPECT_TRUE(P.add_transceiver("video", "recvonly").ok());
  // A data channel limits its retries either by number or by time; WebRTC does not allow both
  // together.
  ChannelOptions both;
  both.max_retransmits = 1;
  both.max_packet_lifetime = 1;
  EXPECT_FALSE(P.create_channel("x", both).ok());
  // Still alive and answering.
  auto offer = P.create_offer(kWait);
  ASSERT_TRUE(offer.ok()) << offer.error();
  // The video section comes from the transceiver accepted above. It must name the two codecs this
  // client receives and no AV1.
  EXPECT_NE(offer->sdp.find("VP8"), std::string::npos);
  EXPECT_NE(offer->sdp.find("H264"), std::string::npos);
  EXPECT_EQ(offer->sdp.find("AV1"), std::string::npos);
}

}  // namespace
}  // namespace peer_connection
