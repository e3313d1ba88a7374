// A test peer for the page's peer connections: a webrtcbin that sends a solid
// colour from videotestsrc (VP8 or H.264) and opens a data channel, with its
// ICE kept on 127.0.0.1. It signals through the test's small HTTP server:
// it posts its offer, candidates and whatever the data channel brings to
// /publisher, and polls /viewer for the answer and the viewer's candidates.
// On the data channel it says "hello from the publisher" once open, and
// answers each text with "echo: " and the text.
//
//   quillon-test-webrtc-publisher --signal http://127.0.0.1:PORT --codec vp8|h264 --colour RRGGBB
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <libsoup/soup.h>
#include <nice/agent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "peer_connection/webrtc_api.hpp"

namespace {

// State shared by GStreamer's callbacks and the main loop. The callbacks only read the element
// pointers, which main sets before the pipeline plays. seen and answered change only inside
// poll_viewer and apply, both on the main loop, so they need no lock.
struct Publisher {
  std::string signal;
  SoupSession* session = nullptr;
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  GObject* channel = nullptr;  // a GstWebRTCDataChannel
  GMainLoop* loop = nullptr;
  // How many viewer messages have been taken so far. It goes out as the "after" value of the next
  // poll.
  std::size_t seen = 0;
  bool answered = false;
};

Publisher g;

// Sends one message and blocks until the server replies, so posts made from the main loop leave in
// the order they were queued. A transport error is printed and the message is dropped, with no
// retry. The body bytes are copied by g_bytes_new, so the local string may go out of scope.
void post(const nlohmann::json& message) {
  const std::string body = message.dump();
  SoupMessage* msg = soup_message_new("POST", (g.signal + "/publisher").c_str());
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  soup_message_set_request_body_from_bytes(msg, "application/json", bytes);
  g_bytes_unref(bytes);
  GError* error = nullptr;
  GBytes* reply = soup_session_send_and_read(g.session, msg, nullptr, &error);
  if (reply) g_bytes_unref(reply);
  if (error) {
    std::fprintf(stderr, "publisher: post failed: %s\n", error->message);
    g_error_free(error);
  }
  g_object_unref(msg);
}

// Everything here runs on the main loop: GStreamer's callbacks post to it.
void on_main(std::function<void()> fn) {
  // The closure moves to the heap because the callback that made it may return before the loop
  // runs it. The destroy notify at the end of the call deletes it after its single run. If the
  // calling thread already owns the default context, it runs at once instead of being queued.
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs when the create-offer promise is answered. gst_structure_get hands out its own copy of the
// boxed offer, so the promise can be released before the offer is used and freed.
void on_offer_created(GstPromise* promise, gpointer) {
  const GstStructure* reply = gst_promise_get_reply(promise);
  webrtc_api::SessionDescription* offer = nullptr;
  gst_structure_get(reply, "offer", webrtc_api::description_type(), &offer, nullptr);
  gst_promise_unref(promise);
  // The null promise means nothing waits for the result. Setting the local description also starts
  // candidate gathering, so candidates may follow soon after.
  g_signal_emit_by_name(g.webrtc, "set-local-description", offer, nullptr);
  gchar* text = gst_sdp_message_as_text(offer->sdp);
  std::string sdp(text);
  g_free(text);
  webrtc_api::free_description(offer);
  // The text is captured by value, since the offer it came from is already freed when the loop
  // gets to the post.
  on_main([sdp] { post({{"type", "offer"}, {"sdp", sdp}}); });
}

void on_negotiation_needed(GstElement*, gpointer) {
  // create-offer answers through the promise, which calls on_offer_created; that function then
  // drops the reference made here.
  GstPromise* promise = gst_promise_new_with_change_func(on_offer_created, nullptr, nullptr);
  g_signal_emit_by_name(g.webrtc, "create-offer", nullptr, promise);
}

void on_candidate(GstElement*, guint mline, gchar* candidate, gpointer) {
  // The candidate string belongs to the signal emission, so it is copied before the post is
  // queued.
  std::string c(candidate);
  on_main([mline, c] { post({{"type", "candidate"}, {"mline", mline}, {"candidate", c}}); });
}

void on_channel_open(GObject* channel, gpointer) {
  GError* error = nullptr;
  webrtc_api::gst_webrtc_data_channel_send_string_full(channel, "hello from the publisher", &error);
  if (error) g_error_free(error);
  on_main([] { post({{"type", "open"}}); });
}

void on_channel_text(GObject* channel, gchar* text, gpointer) {
  // A null text is read as the empty string, so the echo is then "echo: " alone. The echo is sent
  // directly from the callback, and only the HTTP report goes through the main loop.
  std::string t(text ? text : "");
  GError* error = nullptr;
  webrtc_api::gst_webrtc_data_channel_send_string_full(channel, ("echo: " + t).c_str(), &error);
  if (error) g_error_free(error);
  on_main([t] { post({{"type", "message"}, {"text", t}}); });
}

// Handles one viewer message. Only the first answer is applied; a later one matches neither branch
// and is ignored. Candidates that are null or empty, which browsers use to mark the end of
// gathering, are skipped. The is_string test has to come first, because get<std::string> throws on
// null.
void apply(const nlohmann::json& m) {
  if (m["type"] == "answer" && !g.answered) {
    g.answered = true;
    const std::string sdp = m["sdp"];
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new_from_text(sdp.c_str(), &message);
    auto* answer = webrtc_api::make_description("answer", message);
    g_signal_emit_by_name(g.webrtc, "set-remote-description", answer, nullptr);
    webrtc_api::free_description(answer);
  } else if (m["type"] == "candidate" && m["candidate"].is_string() &&
             !m["candidate"].get<std::string>().empty()) {
    const std::string c = m["candidate"];
    g_signal_emit_by_name(g.webrtc, "add-ice-candidate", m["mline"].get<guint>(), c.c_str());
  }
}

// Asks for the messages after the first g.seen: with three taken, it requests /viewer?after=3.
// Every path returns G_SOURCE_CONTINUE, so a failed request leaves the count alone and the next
// tick asks again.
gboolean poll_viewer(gpointer) {
  SoupMessage* msg =
      soup_message_new("GET", (g.signal + "/viewer?after=" + std::to_string(g.seen)).c_str());
  GBytes* reply = soup_session_send_and_read(g.session, msg, nullptr, nullptr);
  g_object_unref(msg);
  if (!reply) return G_SOURCE_CONTINUE;
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(reply, &size));
  // With exceptions turned off, a body that is not JSON gives a discarded value, which fails the
  // is_array test below.
  auto list = nlohmann::json::parse(std::string(data, size), nullptr, false);
  g_bytes_unref(reply);
  if (list.is_array())
    for (const auto& m : list) {
      // Counted before it is applied, and also when apply ignores it, so the next poll asks past
      // it.
      ++g.seen;
      apply(m);
    }
  return G_SOURCE_CONTINUE;
}

std::string arg(int argc, char** argv, const char* name, const char* fallback) {
  // Stops one short of the end, so a flag given last without a value falls back to the default.
  // The first match wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the arguments are read: gst_init takes GStreamer's own options out of argc
  // and argv.
  gst_init(&argc, &argv);
  g.signal = arg(argc, argv, "--signal", "");
  const std::string codec = arg(argc, argv, "--codec", "vp8");
  const std::string colour = arg(argc, argv, "--colour", "ff0000");
  if (g.signal.empty()) {
    std::fputs("usage: --signal http://127.0.0.1:PORT [--codec vp8|h264] [--colour RRGGBB]\n",
               stderr);
    return 2;
  }
  g.session = soup_session_new();
  // Any codec other than "h264" gives VP8. The pt of each payloader must equal the payload in its
  // caps. At 30 frames a second, both settings of 30 ask for a key frame at least about once a
  // second.
  const std::string encoder =
      codec == "h264" ? "openh264enc complexity=low rate-control=off gop-size=30 ! h264parse ! "
                        "rtph264pay config-interval=-1 pt=102 ! "
                        "application/x-rtp,media=video,encoding-name=H264,payload=102"
                      : "vp8enc deadline=1 keyframe-max-dist=30 ! rtpvp8pay pt=96 ! "
                        "application/x-rtp,media=video,encoding-name=VP8,payload=96";
  // The colour is written as alpha, red, green, blue, so the leading ff makes it opaque: "ff0000"
  // becomes 0xffff0000.
  const std::string launch =
      "webrtcbin name=send bundle-policy=max-bundle "
      "videotestsrc is-live=true pattern=solid-color foreground-color=0xff" +
      colour + " ! video/x-raw,width=320,height=240,framerate=30/1 ! videoconvert ! " + encoder +
      " ! send.";
  GError* error = nullptr;
  g.pipeline = gst_parse_launch(launch.c_str(), &error);
  if (!g.pipeline) {
    std::fprintf(stderr, "publisher: %s\n", error ? error->message : "no pipeline");
    return 1;
  }
  g.webrtc = gst_bin_get_by_name(GST_BIN(g.pipeline), "send");
  // Only the loopback address: no candidate leaves this machine.
  GstObject* ice = nullptr;  // a GstWebRTCICE
  g_object_get(g.webrtc, "ice-agent", &ice, nullptr);
  NiceAgent* agent = nullptr;
  g_object_get(ice, "agent", &agent, nullptr);
  NiceAddress loopback;
  nice_address_init(&loopback);
  nice_address_set_from_string(&loopback, "127.0.0.1");
  // libnice looks up the machine's interfaces itself only when no local address was added, so this
  // must happen before gathering starts.
  nice_agent_add_local_address(agent, &loopback);
  g_object_unref(agent);
  gst_object_unref(ice);

  g_signal_connect(g.webrtc, "on-negotiation-needed", G_CALLBACK(on_negotiation_needed), nullptr);
  g_signal_connect(g.webrtc, "on-ice-candidate", G_CALLBACK(on_candidate), nullptr);
  // webrtcbin can create a data channel only once it has left the NULL state. Creating it before
  // PLAYING puts the channel into the first offer, so no second negotiation is needed.
  gst_element_set_state(g.pipeline, GST_STATE_READY);
  g_signal_emit_by_name(g.webrtc, "create-data-channel", "chat", nullptr, &g.channel);
  g_signal_connect(g.channel, "on-open", G_CALLBACK(on_channel_open), nullptr);
  g_signal_connect(g.channel, "on-message-string", G_CALLBACK(on_channel_text), nullptr);
  gst_element_set_state(g.pipeline, GST_STATE_PLAYING);

  g_timeout_add(50, poll_viewer, nullptr);
  g.loop = g_main_loop_new(nullptr, FALSE);
  // No callback quits the loop, so the process runs until it is ended from outside.
  g_main_loop_run(g.loop);
  return 0;
}
