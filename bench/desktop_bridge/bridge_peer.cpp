// The peers of the bridge benchmark (run.mjs), on GStreamer webrtcbin with
// ICE on 127.0.0.1 only, signalled through the benchmark's HTTP server:
//
//   publish  one encoded 1280x720 stream (videotestsrc, moving) sent to a
//            webrtcbin per named viewer, so every viewer gets the very same
//            frames; each picture carries the wall-clock millisecond it was
//            made in a band of black and white blocks along its top edge.
//   receive  the native reference viewer: answers one publisher, decodes
//            the stream and reads each picture's stamp at an appsink,
//            printing "frame <stamp ms> <arrival ms>" per picture.
//
// Signalling of viewer N: the publisher posts to /N/publisher and polls
// /N/viewer?after=K; a native viewer does the reverse.
//
//   bench_bridge_peer publish --signal URL --codec vp8|h264 --viewers page,native
//   bench_bridge_peer receive --signal URL --viewer native
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <libsoup/soup.h>
#include <nice/agent.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "peer_connection/webrtc_api.hpp"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;
// The stamp: 32 bits of wall-clock milliseconds and an 8-bit check, one
// 32x32 block a bit (whole macroblocks, so the encoder keeps them clean).
constexpr int kBits = 40;
// 40 blocks of 32 pixels fill the 1280-pixel width exactly, so a change to any of the three
// constants must keep kBits * kBlock within kWidth.
constexpr int kBlock = 32;

// The cast keeps the low byte, which makes this the sum of the four bytes modulo 256, then flipped
// with 0xa5. For 0x01020304 the sum is 0x0a and the check 0xaf. The flip makes an all-black band
// fail: it reads as time 0 with check 0, while time 0 needs 0xa5.
std::uint8_t check_of(std::uint32_t ms) {
  return static_cast<std::uint8_t>(((ms >> 24) + (ms >> 16) + (ms >> 8) + ms) ^ 0xa5);
}

// Wall clock rather than monotonic time, so that a stamp made in one process can be compared with
// an arrival taken in another on the same machine.
double wall_ms() {
  return static_cast<double>(g_get_real_time()) / 1000.0;
}

SoupSession* g_soup = nullptr;
std::string g_signal;

// Blocks the calling thread until the server has answered. The reply is dropped and a failed post
// is not repeated.
void post(const std::string& path, const nlohmann::json& message) {
  const std::string body = message.dump();
  SoupMessage* msg = soup_message_new("POST", (g_signal + path).c_str());
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  soup_message_set_request_body_from_bytes(msg, "application/json", bytes);
  g_bytes_unref(bytes);
  GBytes* reply = soup_session_send_and_read(g_soup, msg, nullptr, nullptr);
  if (reply) g_bytes_unref(reply);
  g_object_unref(msg);
}

// Also blocks. A failed request, a body that is not JSON and JSON that is not an array all come
// back as an empty array, so the caller sees no messages and asks again on its next round.
nlohmann::json fetch(const std::string& path) {
  SoupMessage* msg = soup_message_new("GET", (g_signal + path).c_str());
  GBytes* reply = soup_session_send_and_read(g_soup, msg, nullptr, nullptr);
  g_object_unref(msg);
  if (!reply) return nlohmann::json::array();
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(reply, &size));
  auto list = nlohmann::json::parse(std::string(data, size), nullptr, false);
  g_bytes_unref(reply);
  return list.is_array() ? list : nlohmann::json::array();
}

// GStreamer's signals arrive on its threads; the signalling runs on the main loop.
void on_main(std::function<void()> fn) {
  // The function moves to the heap because it outlives this call. GLib owns it after release() and
  // deletes it through the last callback once it has run.
  auto boxed = std::make_unique<std::function<void()>>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Once an address is added by hand, libnice stops collecting those of the machine's interfaces.
// This has to happen before candidates are gathered, so both roles call it before the pipeline
// plays.
void loopback_only(GstElement* webrtc) {
  GstObject* ice = nullptr;  // a GstWebRTCICE
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  NiceAgent* agent = nullptr;
  g_object_get(ice, "agent", &agent, nullptr);
  NiceAddress loopback;
  nice_address_init(&loopback);
  nice_address_set_from_string(&loopback, "127.0.0.1");
  nice_agent_add_local_address(agent, &loopback);
  g_object_unref(agent);
  gst_object_unref(ice);
}

// One end of one viewer's signalling.
struct Link {
  std::string name;
  std::string out;  // path this end posts to
  std::string in;   // path this end polls
  GstElement* webrtc = nullptr;
  // How many messages of the other end have been taken so far, sent as `after` in the next poll.
  std::size_t seen = 0;
  // Set by the first remote offer or answer; later ones are ignored.
  bool described = false;
};

// Runs when webrtcbin has finished an offer or answer. `field` serves twice: it names the
// description inside the promise's reply and becomes the "type" of the posted message. The reply
// belongs to the promise, so the description is copied out before the promise is released.
void send_description(Link* link, GstPromise* promise, const char* field) {
  const GstStructure* reply = gst_promise_get_reply(promise);
  webrtc_api::SessionDescription* desc = nullptr;
  gst_structure_get(reply, field, webrtc_api::description_type(), &desc, nullptr);
  gst_promise_unref(promise);
  g_signal_emit_by_name(link->webrtc, "set-local-description", desc, nullptr);
  gchar* text = gst_sdp_message_as_text(desc->sdp);
  nlohmann::json message = {{"type", field}, {"sdp", std::string(text)}};
  g_free(text);
  webrtc_api::free_description(desc);
  on_main([link, message] { post(link->out, message); });
}

void on_candidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
  auto* link = static_cast<Link*>(data);
  // The candidate text is copied into the message here, as it need not live beyond the signal that
  // the posting may outlast.
  nlohmann::json message = {{"type", "candidate"}, {"mline", mline}, {"candidate", candidate}};
  on_main([link, message] { post(link->out, message); });
}

// Feeds one message from the other end into webrtcbin. The publisher gets an answer and only has
// to set it; the native viewer gets an offer and must also reply.
void apply(Link* link, const nlohmann::json& m) {
  const std::string type = m.value("type", "");
  if ((type == "answer" || type == "offer") && !link->described) {
    link->described = true;
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new_from_text(m["sdp"].get<std::string>().c_str(), &sdp);
    auto* desc = webrtc_api::make_description(type.c_str(), sdp);
    if (type == "offer") {
      // An answer can be made only after the offer has been set, so the steps are chained through
      // promises: set the offer, create the answer, then send_description sets it locally and
      // posts it. Each promise is released in its own callback.
      GstPromise* set = gst_promise_new_with_change_func(
          [](GstPromise* p, gpointer data) {
            gst_promise_unref(p);
            auto* l = static_cast<Link*>(data);
            GstPromise* made = gst_promise_new_with_change_func(
                [](GstPromise* a, gpointer d) {
                  send_description(static_cast<Link*>(d), a, "answer");
                },
                l, nullptr);
            g_signal_emit_by_name(l->webrtc, "create-answer", nullptr, made);
          },
          link, nullptr);
      g_signal_emit_by_name(link->webrtc, "set-remote-description", desc, set);
    } else {
      g_signal_emit_by_name(link->webrtc, "set-remote-description", desc, nullptr);
    }
    webrtc_api::free_description(desc);
  } else if (type == "candidate" && m["candidate"].is_string() &&
             !m["candidate"].get<std::string>().empty()) {
    // Browsers may mark the end of their candidates with an empty or null one; the condition above
    // keeps both away from webrtcbin.
    g_signal_emit_by_name(link->webrtc, "add-ice-candidate", m["mline"].get<guint>(),
                          m["candidate"].get<std::string>().c_str());
  }
}

gboolean poll_links(gpointer data) {
  for (auto& link : *static_cast<std::vector<std::unique_ptr<Link>>*>(data)) {
    // The address is built once per poll, so raising `seen` inside the loop does not disturb it.
    // With seen at 2 and three new messages, the next poll asks for after=5.
    for (const auto& m : fetch(link->in + "?after=" + std::to_string(link->seen))) {
      // Counted before it is applied, so a message that apply ignores is not fetched again either.
      ++link->seen;
      apply(link.get(), m);
    }
  }
  return G_SOURCE_CONTINUE;
}

// Plays the pipeline and answers its links' signalling until the process is killed.
int run(GstElement* pipeline, std::vector<std::unique_ptr<Link>>* links) {
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // The interval delays signalling, not pictures, which travel over the WebRTC connection. `links`
  // belongs to the caller's frame and must stay alive as long as the loop runs.
  g_timeout_add(50, poll_links, links);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}

// ---- the publisher ------------------------------------------------------------

GstPadProbeReturn stamp(GstPad*, GstPadProbeInfo* info, gpointer) {
  // If the buffer is shared, this gives up the old one and returns a copy. The result therefore
  // has to go back into the probe info, or the pipeline would carry on with a buffer it no longer
  // owns.
  GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
  // Only the low 32 bits are kept, which wrap about every 49.7 days. The receiver prints its
  // arrival time in full, so a difference must be taken modulo 2^32.
  const auto ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(wall_ms()));
  // Time in the upper 32 bits, check in the lower 8: time 1 has check 0xa4 and gives 0x1a4.
  const std::uint64_t word = (static_cast<std::uint64_t>(ms) << 8) | check_of(ms);
  // I420: the luma plane first, then the quarter-size chroma planes.
  guint8* y = map.data;
  // Assumes planes without row padding, which holds at 1280x720: U starts at byte 921600 and V at
  // 1152000. Another size may need the strides from the caps.
  guint8* u = y + kWidth * kHeight;
  guint8* v = u + (kWidth / 2) * (kHeight / 2);
  for (int bit = 0; bit < kBits; ++bit) {
    // The highest bit goes into the leftmost block, the order in which on_sample shifts them back
    // in. 235 and 16 are white and black in video-range luma.
    const guint8 luma = ((word >> (kBits - 1 - bit)) & 1) ? 235 : 16;
    for (int row = 0; row < kBlock; ++row) {
      std::memset(y + row * kWidth + bit * kBlock, luma, kBlock);
      // Chroma has half the rows and half the columns, so every second luma row writes 16 bytes to
      // each plane. 128 is neutral and leaves the blocks without colour.
      if (row % 2 == 0) {
        std::memset(u + (row / 2) * (kWidth / 2) + bit * kBlock / 2, 128, kBlock / 2);
        std::memset(v + (row / 2) * (kWidth / 2) + bit * kBlock / 2, 128, kBlock / 2);
      }
    }
  }
  gst_buffer_unmap(buffer, &map);
  return GST_PAD_PROBE_OK;
}

int publish(const std::string& codec, const std::vector<std::string>& viewers) {
  const bool h264 = codec == "h264";
  // Both encoders aim at 3 Mbit/s with at most 60 frames between key frames, 2 seconds at 30 fps,
  // so that the codecs can be compared. Any codec name other than h264 means VP8.
  const std::string encoder =
      h264 ? "openh264enc complexity=low rate-control=bitrate bitrate=3000000 gop-size=60 "
             "usage-type=screen ! h264parse"
           : "vp8enc deadline=1 cpu-used=4 threads=1 end-usage=cbr target-bitrate=3000000 "
             "keyframe-max-dist=60";
  // The payload number appears in the payloader and in the caps, and the two must agree.
  // config-interval=-1 repeats the H.264 parameter sets with each key frame, so a viewer that
  // joins late can start decoding there.
  const std::string pay =
      h264 ? "rtph264pay config-interval=-1 pt=102 ! "
             "application/x-rtp,media=video,encoding-name=H264,payload=102"
           : "rtpvp8pay pt=96 ! application/x-rtp,media=video,encoding-name=VP8,payload=96";
  // There is one encoder ahead of the tee, so another viewer adds a payloader and a connection but
  // no second encoding.
  std::string launch =
      "videotestsrc is-live=true pattern=ball ! "
      "video/x-raw,format=I420,width=" +
      std::to_string(kWidth) + ",height=" + std::to_string(kHeight) +
      ",framerate=" + std::to_string(kFps) + "/1 ! identity name=stamp ! " + encoder +
      " ! tee name=split";
  // Each name becomes an element name in the launch text, so it must differ from the other viewers
  // and from "stamp" and "split". The queue gives every branch its own thread.
  for (const auto& name : viewers)
    launch += " webrtcbin name=" + name + " bundle-policy=max-bundle split. ! queue ! " + pay +
              " ! " + name + ".";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
  if (!pipeline) {
    std::fprintf(stderr, "publisher: %s\n", error ? error->message : "no pipeline");
    return 1;
  }
  GstElement* stamper = gst_bin_get_by_name(GST_BIN(pipeline), "stamp");
  GstPad* pad = gst_element_get_static_pad(stamper, "sink");
  // Sits ahead of the encoder, so the time a viewer measures includes encoding.
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, stamp, nullptr, nullptr);
  gst_object_unref(pad);
  gst_object_unref(stamper);

  auto links = std::make_unique<std::vector<std::unique_ptr<Link>>>();
  for (const auto& name : viewers) {
    auto link = std::make_unique<Link>();
    link->name = name;
    link->out = "/" + name + "/publisher";
    link->in = "/" + name + "/viewer";
    link->webrtc = gst_bin_get_by_name(GST_BIN(pipeline), name.c_str());
    loopback_only(link->webrtc);
    // The publisher is the offering side: webrtcbin asks for negotiation, the offer is created,
    // and send_description sets and posts it. The handlers are connected before run starts the
    // pipeline, so no early signal is missed.
    g_signal_connect(link->webrtc, "on-negotiation-needed",
                     G_CALLBACK(+[](GstElement* webrtc, gpointer data) {
                       GstPromise* promise = gst_promise_new_with_change_func(
                           [](GstPromise* p, gpointer d) {
                             send_description(static_cast<Link*>(d), p, "offer");
                           },
                           data, nullptr);
                       g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
                     }),
                     link.get());
    g_signal_connect(link->webrtc, "on-ice-candidate", G_CALLBACK(on_candidate), link.get());
    // Moves the pointer and not the Link, so the address given to the handlers above stays valid,
    // even when the vector grows.
    links->push_back(std::move(link));
  }
  return run(pipeline, links.get());
}

// ---- the native viewer ----------------------------------------------------------

GstFlowReturn on_sample(GstAppSink* sink, gpointer) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  // Taken before the picture is mapped and read, so that work does not count as delay.
  const double arrived = wall_ms();
  GstVideoInfo info;
  GstMapInfo map;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
      gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    const guint8* y = map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 0);
    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    std::uint64_t word = 0;
    // Samples the centre of each block, away from the edges that compression blurs: row 16, at x =
    // 16 for the first bit and 1264 for the last. The threshold of 128 lies about halfway between
    // 16 and 235.
    for (int bit = 0; bit < kBits; ++bit)
      word = (word << 1) | (y[(kBlock / 2) * stride + bit * kBlock + kBlock / 2] > 128 ? 1 : 0);
    gst_buffer_unmap(buffer, &map);
    const auto ms = static_cast<std::uint32_t>(word >> 8);
    // A picture whose check fails is still printed, with "-" for its stamp, so a reader can count
    // it without trusting its time.
    if (check_of(ms) == (word & 0xff))
      std::printf("frame %u %.3f\n", ms, arrived);
    else
      std::printf("frame - %.3f\n", arrived);
    // Output to a pipe is buffered in blocks; without the flush, lines would come late and the
    // last ones would be lost when the process is killed.
    std::fflush(stdout);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

void on_pad(GstElement* webrtc, GstPad* pad, gpointer) {
  // Source pads are the ones that bring received media out of webrtcbin.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  // The pad may not have settled caps yet, in which case the ones it could offer are asked for.
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const gchar* encoding =
      gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name");
  const bool h264 = encoding && g_ascii_strcasecmp(encoding, "H264") == 0;
  gst_caps_unref(caps);
  GError* error = nullptr;
  // TRUE exposes the queue's open input as the bin's "sink" pad, which is linked below. sync=false
  // hands over each picture as soon as it is decoded instead of holding it for its presentation
  // time.
  GstElement* bin = gst_parse_bin_from_description(
      h264 ? "queue ! rtph264depay ! h264parse ! openh264dec ! "
             "appsink name=out sync=false caps=video/x-raw,format=I420"
           : "queue ! rtpvp8depay ! vp8dec ! "
             "appsink name=out sync=false caps=video/x-raw,format=I420",
      TRUE, &error);
  if (!bin) {
    std::fprintf(stderr, "receiver: %s\n", error ? error->message : "no decoder");
    return;
  }
  GstElement* out = gst_bin_get_by_name(GST_BIN(bin), "out");
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = on_sample;
  gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, nullptr, nullptr);
  gst_object_unref(out);
  GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
  gst_bin_add(GST_BIN(pipeline), bin);
  gst_object_unref(pipeline);
  // A bin added to a running pipeline does not start by itself. It is brought up before linking,
  // because its pads would refuse data while inactive.
  gst_element_sync_state_with_parent(bin);
  GstPad* sink = gst_element_get_static_pad(bin, "sink");
  gst_pad_link(pad, sink);
  gst_object_unref(sink);
}

// Makes no offer of its own: it waits for poll_links to bring the publisher's, and the decoder is
// built in on_pad once media appears.
int receive(const std::string& viewer) {
  GstElement* pipeline = gst_pipeline_new("viewer");
  GstElement* webrtc = gst_element_factory_make("webrtcbin", "recv");
  webrtc_api::set_enum(webrtc, "bundle-policy", "max-bundle");
  gst_bin_add(GST_BIN(pipeline), webrtc);
  loopback_only(webrtc);
  auto links = std::make_unique<std::vector<std::unique_ptr<Link>>>();
  auto link = std::make_unique<Link>();
  link->name = viewer;
  link->out = "/" + viewer + "/viewer";
  link->in = "/" + viewer + "/publisher";
  // Borrowed from the pipeline, which owns the element since gst_bin_add.
  link->webrtc = webrtc;
  g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(on_candidate), link.get());
  g_signal_connect(webrtc, "pad-added", G_CALLBACK(on_pad), nullptr);
  links->push_back(std::move(link));
  return run(pipeline, links.get());
}

std::string arg(int argc, char** argv, const char* name, const char* fallback) {
  // Starts after the role and stops one short of the end, so a flag without a value yields the
  // fallback. The first match wins.
  for (int i = 2; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  // Takes GStreamer's own options out of argv, so the role is looked up afterwards.
  gst_init(&argc, &argv);
  const std::string role = argc > 1 ? argv[1] : "";
  g_signal = arg(argc, argv, "--signal", "");
  if (g_signal.empty() || (role != "publish" && role != "receive")) {
    std::fputs(
        "usage: publish|receive --signal http://127.0.0.1:PORT [--codec vp8|h264] "
        "[--viewers a,b] [--viewer name]\n",
        stderr);
    return 2;
  }
  g_soup = soup_session_new();
  if (role == "receive") return receive(arg(argc, argv, "--viewer", "native"));
  std::vector<std::string> viewers;
  const std::string list = arg(argc, argv, "--viewers", "page,native");
  // A missing comma counts as the end of the list. "page,native" gives "page" from 0 to 4, then
  // "native" from 5 to 11, and at = 12 ends the loop. Empty parts, as in "a,,b", are skipped.
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    if (comma > at) viewers.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return publish(arg(argc, argv, "--codec", "vp8"), viewers);
}
