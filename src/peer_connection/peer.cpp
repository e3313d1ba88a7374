/*
 * Runs one peer connection on GStreamer's webrtcbin that receives media, sends none, and carries
 * data channels both ways. Peer::create builds and starts the pipeline; descriptions, candidates,
 * transceivers and channels then go in as webrtcbin's action signals, and calls answered through a
 * promise block in a Waiter until the reply or the timeout. Callbacks on GStreamer's threads turn
 * pads, frames, channel messages and state changes into JSON events or byte messages, which leave
 * through emit and emit_bytes until the connection is silenced. Callers and callbacks share the
 * channel map, the sink list and the remote section count under one mutex, and the data channels'
 * ICE state under another. Candidates are refused until a remote description has been set.
 */
#include "peer_connection/peer.hpp"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "glib_ref/glib_ref.hpp"
#include "peer_connection/ice_agent.hpp"
#include "peer_connection/webrtc_api.hpp"

// GStreamer's objects (elements, pads, the bus) are GObjects and count with
// the default traits; its mini objects count with functions of their own.
namespace glib_ref {

template <>
struct GRefTraits<GstPromise> {
  static GstPromise* ref(GstPromise* p) { return gst_promise_ref(p); }
  static void unref(GstPromise* p) { gst_promise_unref(p); }
};

template <>
struct GRefTraits<GstCaps> {
  static GstCaps* ref(GstCaps* p) { return gst_caps_ref(p); }
  static void unref(GstCaps* p) { gst_caps_unref(p); }
};

template <>
struct GRefTraits<GstSample> {
  static GstSample* ref(GstSample* p) { return gst_sample_ref(p); }
  static void unref(GstSample* p) { gst_sample_unref(p); }
};

template <>
struct GRefTraits<GstMessage> {
  static GstMessage* ref(GstMessage* p) { return gst_message_ref(p); }
  static void unref(GstMessage* p) { gst_message_unref(p); }
};

// A structure has one owner and no count, so it is freed instead of unreferenced. This applies to
// structures we create, not to a promise's reply, which the promise keeps.
template <>
struct GFreeTraits<GstStructure> {
  static void free(GstStructure* p) { gst_structure_free(p); }
};

template <>
struct GFreeTraits<GstSDPMessage> {
  static void free(GstSDPMessage* p) { gst_sdp_message_free(p); }
};

template <>
struct GFreeTraits<webrtc_api::SessionDescription> {
  static void free(webrtc_api::SessionDescription* p) { webrtc_api::free_description(p); }
};

}  // namespace glib_ref

namespace peer_connection {
namespace {

using glib_ref::GOwned;
using glib_ref::GRef;
using webrtc_api::enum_nick;

// Waits for webrtcbin's answer to one promise; the promise is expired when
// the time runs out, so a late answer finds nobody waiting.
class Waiter {
 public:
  // The state is shared between the Waiter and the promise's callback. webrtcbin may hold the
  // promise after a timeout has ended the Waiter, and the callback must still find a live mutex
  // then.
  Waiter() : state_(std::make_shared<State>()) {
    // The callback's data is a plain pointer, so it gets a heap-allocated shared_ptr that carries
    // its own count. The promise's destroy function, the last argument below, deletes it.
    auto holder = std::make_unique<std::shared_ptr<State>>(state_);
    promise_ = GRef<GstPromise>::adopt(gst_promise_new_with_change_func(
        [](GstPromise*, gpointer data) {
          auto& s = **static_cast<std::shared_ptr<State>*>(data);
          std::lock_guard lock(s.m);
          // The callback runs on a reply, an interruption or an expiry alike, so this flag says
          // only that the waiting is over. wait() reads the actual outcome from the promise.
          s.done = true;
          s.cv.notify_all();
        },
        holder.release(),
        [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); }));
  }
  GstPromise* promise() const { return promise_.get(); }

  // The reply (owned by the promise), or why there is none.
  core::Result<const GstStructure*> wait(std::chrono::milliseconds timeout, std::string_view what) {
    {
      std::unique_lock lock(state_->m);
      // The predicate covers a reply that came before the wait began, and wake-ups without cause.
      if (!state_->cv.wait_for(lock, timeout, [this] { return state_->done; })) {
        // Expiring the promise runs the change callback on this very thread, and that callback
        // takes the same mutex. Still locked here, it would deadlock.
        lock.unlock();
        gst_promise_expire(promise_.get());
        return core::Err(std::string(what) + " timed out");
      }
    }
    // The promise has left its pending state by now, so this returns at once with the result.
    if (gst_promise_wait(promise_.get()) != GST_PROMISE_RESULT_REPLIED)
      return core::Err(std::string(what) + " was interrupted");
    // Borrowed from the promise: the pointer is good while this Waiter lives, so callers copy what
    // they need before returning. It may be null on success, for requests that answer with no
    // data.
    const GstStructure* reply = gst_promise_get_reply(promise_.get());
    // webrtcbin reports a failed request as an ordinary reply with an "error" field, so a replied
    // promise is not yet a success.
    if (reply && gst_structure_has_field(reply, "error")) {
      GError* raw = nullptr;
      // The structure hands out a copy of the error, which is ours to free.
      gst_structure_get(reply, "error", G_TYPE_ERROR, &raw, nullptr);
      GOwned<GError> error(raw);
      return core::Err(std::string(what) +
                       " failed: " + (error ? error->message : "unknown error"));
    }
    return reply;
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  std::shared_ptr<State> state_;
  GRef<GstPromise> promise_;
};

// Converts the plain types found in statistics. A null string or a type not listed gives null,
// which structure_to_json takes as a sign to leave the field out.
nlohmann::json value_to_json(const GValue* v) {
  GType t = G_VALUE_TYPE(v);
  if (t == G_TYPE_STRING) {
    const char* s = g_value_get_string(v);
    return s ? nlohmann::json(s) : nlohmann::json(nullptr);
  }
  if (t == G_TYPE_BOOLEAN) return static_cast<bool>(g_value_get_boolean(v));
  if (t == G_TYPE_INT) return g_value_get_int(v);
  if (t == G_TYPE_UINT) return g_value_get_uint(v);
  if (t == G_TYPE_INT64) return g_value_get_int64(v);
  if (t == G_TYPE_UINT64) return g_value_get_uint64(v);
  if (t == G_TYPE_DOUBLE) return g_value_get_double(v);
  if (t == G_TYPE_FLOAT) return g_value_get_float(v);
  // Enums go out by nick, so the reader does not depend on GStreamer's numbering.
  if (G_TYPE_IS_ENUM(t)) return enum_nick(t, g_value_get_enum(v));
  return nullptr;
}

// Builds an object with one member per convertible field. Nested structures become nested objects
// by recursion, so one call turns a whole statistics reply into JSON.
nlohmann::json structure_to_json(const GstStructure* s) {
  nlohmann::json out = nlohmann::json::object();
  const int n = gst_structure_n_fields(s);
  for (int i = 0; i < n; ++i) {
    const char* name = gst_structure_nth_field_name(s, i);
    const GValue* v = gst_structure_get_value(s, name);
    // Tested before value_to_json, which has no case for structures and would make the field
    // vanish.
    if (G_VALUE_TYPE(v) == GST_TYPE_STRUCTURE) {
      out[name] = structure_to_json(gst_value_get_structure(v));
      continue;
    }
    nlohmann::json j = value_to_json(v);
    if (!j.is_null()) out[name] = std::move(j);
  }
  return out;
}

// Writes big-endian over bytes that must already exist: the caller sizes the string first. 258 at
// offset 4 puts 0, 0, 1, 2 into bytes 4 to 7.
void put_u32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
}
// The same for eight bytes: the shift starts at 56 and falls to 0, so the highest byte comes
// first.
void put_u64(std::string& out, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<char>((v >> (56 - 8 * i)) & 0xff);
}

std::string ice_url(std::string_view url, const IceServer& server) {
  // "stun:host:port" → "stun://host:port"; TURN with its credentials.
  auto colon = url.find(':');
  // Counts on a colon being there, which read_config ensures by accepting only urls that begin
  // with one of four schemes and a colon.
  std::string scheme(url.substr(0, colon));
  std::string rest(url.substr(colon + 1));
  // A url already written with slashes loses them here, so that they are not doubled below.
  if (rest.starts_with("//")) rest.erase(0, 2);
  if (scheme == "stun" || scheme == "stuns") return scheme + "://" + rest;
  GOwned<gchar> user(g_uri_escape_string(server.username.c_str(), nullptr, FALSE));
  GOwned<gchar> pass(g_uri_escape_string(server.credential.c_str(), nullptr, FALSE));
  return scheme + "://" + user.get() + ":" + pass.get() + "@" + rest;
}

}  // namespace

// Initialises GStreamer once per process and remembers the outcome. A failure sticks: later calls
// return the same message without trying again.
core::Status ensure_gstreamer() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    GError* raw = nullptr;
    if (!gst_init_check(nullptr, nullptr, &raw)) {
      GOwned<GError> e(raw);
      failure = std::string("GStreamer could not start: ") + (e ? e->message : "unknown error");
      return;
    }
    // Plugins are installed apart from the core library, so their elements are looked up now. A
    // missing one then fails the creation of a peer instead of a stream that arrives later.
    for (const char* name : {"webrtcbin", "rtpvp8depay", "rtph264depay", "h264parse", "appsink"}) {
      if (!GRef<GstElementFactory>::adopt(gst_element_factory_find(name))) {
        failure = std::string("GStreamer lacks the element ") + name;
        return;
      }
    }
  });
  // Read without a lock: call_once makes its write visible to each caller that gets past it, and
  // nothing writes the text afterwards.
  if (!failure.empty()) return core::Err(failure);
  return {};
}

// Turns the page's configuration into a PeerConfig. Null gives the defaults and unknown keys are
// ignored; malformed servers and unknown bundle policies are errors, while a transport or bundle
// policy that is not a text is passed over.
core::Result<PeerConfig> read_config(const nlohmann::json& config) {
  PeerConfig out;
  if (config.is_null()) return out;
  if (!config.is_object()) return core::Err("configuration must be an object");
  if (auto it = config.find("iceServers"); it != config.end() && !it->is_null()) {
    // Sixteen servers pass, seventeen are refused. The limit counts servers, not the urls within
    // them.
    if (!it->is_array() || it->size() > 16)
      return core::Err("iceServers must be a list of at most 16");
    for (const auto& s : *it) {
      if (!s.is_object()) return core::Err("each ICE server must be an object");
      IceServer server;
      // A missing "urls" becomes null here and so ends in the error branch below, like a value of
      // the wrong type.
      const auto urls = s.value("urls", nlohmann::json());
      auto add = [&server](const nlohmann::json& u) -> core::Status {
        if (!u.is_string()) return core::Err("ICE server urls must be texts");
        const std::string url = u.get<std::string>();
        // The schemes are matched in lower case and with their colon, which ice_url later splits
        // at. 512 bytes is the longest url accepted.
        if (!(url.starts_with("stun:") || url.starts_with("stuns:") || url.starts_with("turn:") ||
              url.starts_with("turns:")) ||
            url.size() > 512)
          return core::Err("ICE server url must be stun:, stuns:, turn: or turns:");
        server.urls.push_back(url);
        return {};
      };
      if (urls.is_string()) {
        QTRY_VOID(add(urls));
      } else if (urls.is_array()) {
        for (const auto& u : urls) QTRY_VOID(add(u));
      } else {
        return core::Err("ICE server urls must be a text or a list of texts");
      }
      // Credentials that are missing or not texts are left at their defaults without an error,
      // since STUN servers need none.
      if (s.contains("username") && s["username"].is_string()) server.username = s["username"];
      if (s.contains("credential") && s["credential"].is_string())
        server.credential = s["credential"];
      out.ice_servers.push_back(std::move(server));
    }
  }
  // Exactly "relay" limits the connection to relayed candidates; other texts, "all" among them, do
  // not.
  if (auto it = config.find("iceTransportPolicy"); it != config.end() && it->is_string())
    out.relay_only = *it == "relay";
  if (auto it = config.find("bundlePolicy"); it != config.end() && it->is_string()) {
    // The accepted names are WebRTC's own. create() maps them to what webrtcbin supports.
    const std::string p = *it;
    if (p != "balanced" && p != "max-bundle" && p != "max-compat")
      return core::Err("bundlePolicy must be balanced, max-bundle or max-compat");
    out.bundle_policy = p;
  }
  return out;
}

// What the callbacks work on. Its address is handed to GStreamer as callback data, so it lives on
// the heap and must not move while the pipeline exists.
struct Peer::Impl {
  PeerEvents events;
  // Atomic because GStreamer's threads read it in emit while silence() or the destructor sets it.
  std::atomic<bool> silent{false};
  GRef<GstElement> pipeline;
  GstElement* webrtc = nullptr;  // owned by the pipeline

  // One data channel and the data of its signal handlers. The handlers hold its raw address, hence
  // the unique_ptr in the map.
  struct ChannelEntry {
    Impl* impl;
    std::uint32_t key;
    GRef<GObject> channel;  // a GstWebRTCDataChannel
    // Set by whichever comes first, the "on-open" signal or the check in on_data_channel, so that
    // opening is reported once.
    std::atomic<bool> opened{false};
  };
  // One received video stream and the data of its appsink callback. The codec is 1 for VP8 and 2
  // for H264, as on_pad_added chooses and as the frame messages carry it.
  struct SinkEntry {
    Impl* impl;
    std::uint32_t mline;
    std::uint8_t codec;
    GstElement* sink;  // owned by the pipeline
    // Frames are held back until the first key frame; from then on each one is passed on.
    bool seen_key = false;
    gint64 last_request = 0;
  };
  // Guards the channels, the next key, the sinks and the remote section count. It is released
  // before calls into webrtcbin or a channel that may run handlers.
  std::mutex m;
  std::map<std::uint32_t, std::unique_ptr<ChannelEntry>> channels;
  // The page names channels by these keys, which count up from 1 and are not the SCTP stream ids.
  std::uint32_t next_channel = 1;
  std::vector<std::unique_ptr<SinkEntry>> sinks;
  // Zero means no remote description has been set yet; add_candidate relies on that.
  std::size_t remote_sections = 0;
  // webrtcbin derives its ICE connection state from its transceivers alone,
  // so a connection that carries only data channels stays "new" however far
  // ICE gets, and a client waiting for "connected" before it sends waits for
  // ever. Such a connection takes its state from the data channels' own ICE
  // transport instead.
  GRef<GstObject> sctp_ice;
  std::atomic<bool> ice_from_sctp{false};
  // Guards sctp_ice and sctp_ice_state. It is apart from m because events are emitted while it is
  // held.
  std::mutex ice_m;
  std::string sctp_ice_state;

  // Calls the handler directly on the current thread, often one of GStreamer's, so the handler
  // must cope with several threads.
  void emit(const nlohmann::json& event) {
    if (!silent.load() && events.json) events.json(event);
  }
  void emit_bytes(std::string_view bytes) {
    if (!silent.load() && events.bytes) events.bytes(bytes);
  }

  ~Impl() {
    // Stopping the pipeline changes states and closes channels; silencing first keeps those last
    // events from a caller who is letting go.
    silent.store(true);
    if (sctp_ice) g_signal_handlers_disconnect_by_data(sctp_ice.get(), this);
    // Going to NULL stops the streaming threads, so no frame is being delivered when the sink
    // entries are destroyed later.
    if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    for (auto& [key, entry] : channels) {
      // The handlers carry the entry's address and someone else may still hold the channel, so
      // they are cut off before the entry is freed.
      g_signal_handlers_disconnect_by_data(entry->channel.get(), entry.get());
      entry->channel.reset();
    }
    // The pipeline goes last, and before the members are destroyed: its
    // appsinks call into the sink entries until it is gone.
    sctp_ice.reset();
    pipeline.reset();
  }

  // --- webrtcbin's signals (GStreamer threads) ---

  static void on_candidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    // A candidate counts for one media section, so its m-line index goes along; the other side
    // needs both.
    static_cast<Impl*>(data)->emit(
        {{"type", "ice-candidate"}, {"mline", mline}, {"candidate", candidate ? candidate : ""}});
  }

  // The data channels' ICE transport changed state (an ICE thread).
  static void on_sctp_ice_state(GObject* object, GParamSpec*, gpointer data) {
    static_cast<Impl*>(data)->report_sctp_ice(object);
  }

  void report_sctp_ice(GObject* ice) {
    // With transceivers present, webrtcbin's own state is the true one and arrives through
    // on_state; reporting this one too would mix two sources.
    if (!ice_from_sctp.load()) return;
    // Held from reading to emitting, so two threads cannot report out of order.
    std::lock_guard lock(ice_m);
    const std::string state = webrtc_api::get_enum(ice, "state");
    // watch_sctp_ice reports after each description as well as on changes, so the same state can
    // come up twice in a row. The lock stays held during the emit below: the event handler must
    // not set a description from there, as that takes the lock again.
    if (state == sctp_ice_state) return;
    sctp_ice_state = state;
    emit({{"type", "ice-connection-state"}, {"state", state}});
  }

  // After each description (the caller's thread, never a GStreamer one):
  // whether the connection has transceivers to carry its ICE state, and the
  // data channels' ICE transport to watch when it has none.
  void watch_sctp_ice() {
    // The signal returns a new array that is ours to release.
    GArray* raw = nullptr;
    g_signal_emit_by_name(webrtc, "get-transceivers", &raw);
    const auto transceivers = GRef<GArray>::adopt(raw);
    const bool none = !transceivers || transceivers.get()->len == 0;
    // Stored before the transport is looked up, because report_sctp_ice drops changes while this
    // is false.
    ice_from_sctp.store(none);
    if (!none) return;
    GObject* watched = nullptr;
    {
      std::lock_guard lock(ice_m);
      // Looked up until found and then kept, so the state handler is connected once. After a
      // description that brings no SCTP transport the next one tries again.
      if (!sctp_ice) sctp_ice = sctp_ice_transport();
      if (!sctp_ice) return;
      watched = G_OBJECT(sctp_ice.get());  // kept alive by sctp_ice
    }
    // The state may have moved before the handler was connected, so it is read once by hand. This
    // happens outside the block above because report_sctp_ice takes the same mutex.
    report_sctp_ice(watched);
  }

  // webrtcbin's SCTP transport → its DTLS transport → its ICE transport,
  // watched from now on; null while there is none yet.
  GRef<GstObject> sctp_ice_transport() {
    // Object properties are read out with a reference of their own.
    auto property = [](gpointer object, const char* name) {
      GObject* value = nullptr;
      g_object_get(object, name, &value, nullptr);
      return GRef<GObject>::adopt(value);
    };
    // Each step can be null while negotiation is unfinished; an empty result tells the caller to
    // try again later.
    const auto sctp = property(webrtc, "sctp-transport");
    if (!sctp) return {};
    const auto dtls = property(sctp.get(), "transport");
    if (!dtls) return {};
    auto ice = property(dtls.get(), "transport");
    if (!ice) return {};
    g_signal_connect(ice.get(), "notify::state", G_CALLBACK(on_sctp_ice_state), this);
    // Moves the one reference from one pointer type to the other; the count does not change.
    return GRef<GstObject>::adopt(GST_OBJECT(ice.release()));
  }

  // Serves three properties with one handler: the property's name is also the event's type, so
  // "notify::connection-state" gives an event of type "connection-state".
  static void on_state(GObject* object, GParamSpec* spec, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string name = g_param_spec_get_name(spec);
    self->emit({{"type", name}, {"state", webrtc_api::get_enum(object, name.c_str())}});
  }

  // Registers a channel, whether the page or the remote side made it, and connects its handlers.
  // Entries stay in the map after a channel closes, so the returned pointer and those the handlers
  // hold are good until the Impl is destroyed.
  static ChannelEntry* adopt_channel(Impl* self, GObject* channel) {
    std::lock_guard lock(self->m);
    const std::uint32_t key = self->next_channel++;
    auto entry = std::make_unique<ChannelEntry>();
    entry->impl = self;
    entry->key = key;
    // The caller's reference is borrowed or short-lived, so the entry takes one of its own.
    entry->channel = GRef<GObject>::share(channel);
    ChannelEntry* e = entry.get();
    g_signal_connect(channel, "on-open", G_CALLBACK(on_channel_open), e);
    g_signal_connect(channel, "on-close", G_CALLBACK(on_channel_close), e);
    g_signal_connect(channel, "on-error", G_CALLBACK(on_channel_error), e);
    g_signal_connect(channel, "on-message-string", G_CALLBACK(on_channel_text), e);
    g_signal_connect(channel, "on-message-data", G_CALLBACK(on_channel_data), e);
    g_signal_connect(channel, "on-buffered-amount-low", G_CALLBACK(on_channel_low), e);
    self->channels.emplace(key, std::move(entry));
    return e;
  }

  // Describes a channel under the names the web API uses. Numbers that GStreamer gives as -1 are
  // unset and are left out.
  static nlohmann::json channel_record(GObject* channel) {
    gchar* label = nullptr;
    gchar* protocol = nullptr;
    gboolean ordered = TRUE, negotiated = FALSE;
    gint id = -1, retransmits = -1, lifetime = -1;
    // Texts read from properties are copies, freed by the owners below.
    g_object_get(channel, "label", &label, "protocol", &protocol, "ordered", &ordered, "negotiated",
                 &negotiated, "id", &id, "max-retransmits", &retransmits, "max-packet-lifetime",
                 &lifetime, nullptr);
    GOwned<gchar> l(label), p(protocol);
    nlohmann::json r = {{"label", l ? l.get() : ""},
                        {"protocol", p ? p.get() : ""},
                        {"ordered", static_cast<bool>(ordered)},
                        {"negotiated", static_cast<bool>(negotiated)}};
    if (id >= 0) r["id"] = id;
    if (retransmits >= 0) r["maxRetransmits"] = retransmits;
    if (lifetime >= 0) r["maxPacketLifeTime"] = lifetime;
    return r;
  }

  static void on_data_channel(GstElement*, GObject* channel, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    ChannelEntry* e = adopt_channel(self, channel);
    nlohmann::json event = channel_record(channel);
    event["type"] = "data-channel";
    event["channel"] = e->key;
    self->emit(event);
    // A channel from the remote side may have opened before our handler was connected, and its
    // signal would not come again. The check follows the "data-channel" event so that the page
    // knows the key first.
    if (webrtc_api::get_enum(channel, "ready-state") == "open") on_channel_open(channel, e);
  }

  static void on_channel_open(GObject* channel, gpointer data) {
    auto* e = static_cast<ChannelEntry*>(data);
    // The exchange lets one caller through even when the signal and the check above run at the
    // same time.
    if (e->opened.exchange(true)) return;
    gint id = -1;
    // Read at opening because an id the page did not choose may still be unset when the channel is
    // made.
    g_object_get(channel, "id", &id, nullptr);
    e->impl->emit({{"type", "channel-open"}, {"channel", e->key}, {"id", id}});
  }
  static void on_channel_close(GObject*, gpointer data) {
    auto* e = static_cast<ChannelEntry*>(data);
    e->impl->emit({{"type", "channel-close"}, {"channel", e->key}});
  }
  static void on_channel_error(GObject*, GError* error, gpointer data) {
    auto* e = static_cast<ChannelEntry*>(data);
    e->impl->emit({{"type", "channel-error"},
                   {"channel", e->key},
                   {"message", error ? error->message : "data channel error"}});
  }
  static void on_channel_text(GObject*, gchar* text, gpointer data) {
    auto* e = static_cast<ChannelEntry*>(data);
    e->impl->emit({{"type", "channel-text"}, {"channel", e->key}, {"text", text ? text : ""}});
  }
  // Binary messages go out as raw bytes behind a fixed head: byte 0 the kind, bytes 4 to 7 the
  // channel's key, the rest zero. An empty message is the head alone.
  static void on_channel_data(GObject*, GBytes* bytes, gpointer data) {
    auto* e = static_cast<ChannelEntry*>(data);
    gsize size = 0;
    const auto* p = static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
    std::string message(kHeadBytes, '\0');
    message[0] = static_cast<char>(kChannelData);
    put_u32(message, 4, e->key);
    if (p) message.append(p, size);
    e->impl->emit_bytes(message);
  }
  static void on_channel_low(GObject*, gpointer data) {
    auto* e = static_cast<ChannelEntry*>(data);
    e->impl->emit({{"type", "channel-low"}, {"channel", e->key}});
  }

  // Runs on the appsink's streaming thread for each frame. It sends the frame on behind a head,
  // or, before the first key frame, drops it and asks for one.
  static GstFlowReturn on_sample(GstAppSink* sink, gpointer data) {
    auto* e = static_cast<SinkEntry*>(data);
    const auto sample = GRef<GstSample>::adopt(gst_app_sink_pull_sample(sink));
    // No sample means the stream has ended or is being stopped.
    if (!sample) return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());  // the sample's
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      // GStreamer marks frames that depend on others as delta units; one without the mark is a key
      // frame.
      const bool key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
      if (key) e->seen_key = true;
      if (e->seen_key) {
        std::string message(kHeadBytes, '\0');
        // The head holds the kind in byte 0, the codec in 1, the key-frame flag in 2, the m-line
        // in 4 to 7 and the time in 8 to 15.
        message[0] = static_cast<char>(kVideoFrame);
        message[1] = static_cast<char>(e->codec);
        message[2] = static_cast<char>(key ? 1 : 0);
        put_u32(message, 4, e->mline);
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        // Nanoseconds become microseconds: 2000000000 is sent as 2000000. A frame without a time
        // gets 0.
        put_u64(message, 8, GST_CLOCK_TIME_IS_VALID(pts) ? pts / 1000 : 0);
        message.append(reinterpret_cast<const char*>(map.data), map.size);
        e->impl->emit_bytes(message);
      } else {
        // A decoder can only start at a key frame: ask for one, once a second.
        const gint64 now = g_get_monotonic_time();
        // Both times are in microseconds. last_request starts at 0, so the first delta frame
        // normally asks at once.
        if (now - e->last_request > G_USEC_PER_SEC) {
          e->last_request = now;
          // Sent from the sink, the event travels upstream to webrtcbin, which turns it into an
          // RTCP request to the sender.
          gst_element_send_event(
              e->sink, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        }
      }
      gst_buffer_unmap(buffer, &map);
    }
    return GST_FLOW_OK;
  }

  // A new element, floating until the pipeline's bin sinks it.
  static GstElement* make(const char* factory) {
    return gst_element_factory_make(factory, nullptr);
  }

  // Handles a stream webrtcbin has begun to deliver: finds its m-line and codec, builds a chain of
  // elements that ends in a sink, links it and reports a "track".
  static void on_pad_added(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // webrtcbin has sink pads too, for media to send; only source pads bring received media.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    guint mline = 0;
    gchar* mid = nullptr;
    // Reading a property that does not exist makes GLib warn, so it is looked up first. Without it
    // the m-line stays 0 and there is no mid.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "transceiver")) {
      GObject* raw = nullptr;  // a GstWebRTCRTPTransceiver
      g_object_get(pad, "transceiver", &raw, nullptr);
      if (const auto t = GRef<GObject>::adopt(raw))
        g_object_get(t.get(), "mlineindex", &mline, "mid", &mid, nullptr);
    }
    GOwned<gchar> mid_text(mid);
    std::string media, encoding;
    // The pad may have no caps yet; media and encoding then stay empty and the stream is treated
    // as an unknown codec.
    if (const auto caps = GRef<GstCaps>::adopt(gst_pad_get_current_caps(pad))) {
      const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
      if (const char* m = gst_structure_get_string(s, "media")) media = m;
      if (const char* n = gst_structure_get_string(s, "encoding-name")) encoding = n;
    }
    // 0 stands for what is not passed on, such as audio: it is received and thrown away, but still
    // reported as a track.
    std::uint8_t codec = 0;
    if (media == "video" && g_ascii_strcasecmp(encoding.c_str(), "VP8") == 0) codec = 1;
    if (media == "video" && g_ascii_strcasecmp(encoding.c_str(), "H264") == 0) codec = 2;

    // Each element's floating reference is sunk as it is made, so the chain
    // is ours until the pipeline's bin takes its own references, and a chain
    // given up on half-way is released whole.
    const auto made = [](const char* factory) {
      GstElement* e = make(factory);
      return e ? GRef<GstElement>::adopt(GST_ELEMENT(gst_object_ref_sink(e))) : GRef<GstElement>{};
    };
    std::vector<GRef<GstElement>> chain;
    // The pad needs a consumer even when nobody wants the data, because pushing into an unlinked
    // pad is a flow error.
    if (codec == 0) {
      chain.push_back(made("fakesink"));
    } else if (codec == 1) {
      // The queue starts a thread of its own, so depayloading and the event handler do not hold up
      // webrtcbin's receiving thread. The depayloader is at index 1 in both video chains, which
      // the property settings below rely on.
      chain = {made("queue"), made("rtpvp8depay"), made("appsink")};
    } else {
      chain = {made("queue"), made("rtph264depay"), made("h264parse"), made("capsfilter"),
               made("appsink")};
    }
    if (std::any_of(chain.begin(), chain.end(), [](const auto& e) { return !e; })) {
      self->emit({{"type", "error"}, {"message", "a depayloader could not be made"}});
      return;
    }
    std::unique_ptr<SinkEntry> entry;
    if (codec == 0) {
      g_object_set(chain[0].get(), "sync", FALSE, "async", FALSE, nullptr);
    } else {
      GstElement* sink = chain.back().get();
      // No waiting for the clock: frames leave as they arrive. With "async" off the sink does not
      // hold up the pipeline's state change by waiting for a first frame. At most eight frames
      // queue, and then the oldest is dropped.
      g_object_set(sink, "sync", FALSE, "async", FALSE, "max-buffers", 8, "drop", TRUE, nullptr);
      // After packet loss the depayloader asks for a key frame and holds its output until one
      // comes, so broken frames are not passed on.
      g_object_set(chain[1].get(), "request-keyframe", TRUE, "wait-for-keyframe", TRUE, nullptr);
      if (codec == 2) {
        // -1 repeats the H264 parameter sets before each key frame, so a decoder can start at
        // whichever it gets.
        g_object_set(chain[2].get(), "config-interval", -1, nullptr);
        // "alignment=au" makes each buffer one whole picture, so one call of on_sample is one
        // frame; "byte-stream" fixes how its units are separated.
        const auto want = GRef<GstCaps>::adopt(
            gst_caps_from_string("video/x-h264,stream-format=byte-stream,alignment=au"));
        g_object_set(chain[3].get(), "caps", want.get(), nullptr);
      }
      entry = std::make_unique<SinkEntry>();
      entry->impl = self;
      entry->mline = mline;
      entry->codec = codec;
      entry->sink = sink;  // owned by the pipeline once added below
      GstAppSinkCallbacks callbacks{};
      callbacks.new_sample = on_sample;
      // The sink copies the callbacks but keeps the entry's raw address. Moving the unique_ptr
      // into the list later leaves that address unchanged.
      gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, entry.get(), nullptr);
    }
    GstBin* bin = GST_BIN(self->pipeline.get());
    // Elements can be linked only inside the same bin, so adding comes first.
    for (const auto& e : chain) gst_bin_add(bin, e.get());
    bool linked = true;
    // Links neighbours and stops at the first failure. The one-element chain has no pair, so it
    // stays linked.
    for (std::size_t i = 0; linked && i + 1 < chain.size(); ++i)
      linked = gst_element_link(chain[i].get(), chain[i + 1].get()) != FALSE;
    if (linked) {
      // Elements added to a running pipeline do not start by themselves. They are started before
      // the pad is linked, so the first packet does not meet a stopped chain.
      for (const auto& e : chain) gst_element_sync_state_with_parent(e.get());
      const auto sinkpad =
          GRef<GstPad>::adopt(gst_element_get_static_pad(chain.front().get(), "sink"));
      linked = gst_pad_link(pad, sinkpad.get()) == GST_PAD_LINK_OK;
    }
    if (!linked) {
      // Nothing reaches an unlinked chain: it leaves the pipeline again, and
      // with our references its elements and their sink entry go.
      for (const auto& e : chain) {
        // An element must be in the NULL state before its last reference goes, and removal drops
        // the bin's.
        gst_element_set_state(e.get(), GST_STATE_NULL);
        gst_bin_remove(bin, e.get());
      }
      self->emit({{"type", "error"}, {"message", "a received stream could not be linked"}});
      return;
    }
    // Listed once the chain is linked, so request_keyframe finds only working sinks. A fakesink
    // has no entry.
    if (entry) {
      std::lock_guard lock(self->m);
      self->sinks.push_back(std::move(entry));
    }
    // For streams that are not decoded, "codec" is the encoding name from the caps, for example
    // "OPUS".
    nlohmann::json event = {{"type", "track"},
                            {"mline", mline},
                            {"kind", media.empty() ? "video" : media},
                            {"codec", codec == 1   ? "VP8"
                                      : codec == 2 ? "H264"
                                                   : encoding}};
    if (mid_text) event["mid"] = mid_text.get();
    self->emit(event);
  }

  // Runs at once on the thread that posts the message, so errors are reported without a main loop.
  // Other messages lead to no event.
  static GstBusSyncReply on_bus(GstBus*, GstMessage* raw_message, gpointer data) {
    // Nothing reads this bus: every message is dropped here, and a dropped
    // message is the handler's to free; each one kept would hold its
    // element, and so the whole pipeline with its ICE thread and sockets.
    const auto message = GRef<GstMessage>::adopt(raw_message);
    auto* self = static_cast<Impl*>(data);
    if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
      GError* raw = nullptr;
      gst_message_parse_error(message.get(), &raw, nullptr);
      GOwned<GError> error(raw);
      self->emit({{"type", "error"}, {"message", error ? error->message : "pipeline error"}});
    }
    return GST_BUS_DROP;
  }
};

namespace {

// libnice's own agent inside webrtcbin's ICE object, with its reference, or
// none when this GStreamer has another ICE implementation.
GRef<GObject> nice_agent(GstElement* webrtc) {
  GstObject* raw_ice = nullptr;
  g_object_get(webrtc, "ice-agent", &raw_ice, nullptr);
  const auto ice = GRef<GObject>::adopt(G_OBJECT(raw_ice));
  // The implementation is recognised by its properties, not by its type. Asking first also avoids
  // GLib's warning about unknown ones.
  if (!ice || !g_object_class_find_property(G_OBJECT_GET_CLASS(ice.get()), "agent")) return {};
  GObject* raw_agent = nullptr;
  g_object_get(ice.get(), "agent", &raw_agent, nullptr);
  auto agent = GRef<GObject>::adopt(raw_agent);
  if (!agent || !g_object_class_find_property(G_OBJECT_GET_CLASS(agent.get()), "upnp")) return {};
  return agent;
}

}  // namespace

core::Status keep_ice_agent_off_upnp(GstElement* webrtc) {
  // libnice asks every router on the network to map a port for each
  // connection by default, announcing this user to all of them; a viewer
  // that receives needs no mapped port.
  const auto agent = nice_agent(webrtc);
  // create() gives up on this error, so no connection starts with an agent whose port mapping
  // could not be switched off.
  if (!agent) return core::Err("the ICE agent's UPnP could not be switched off");
  g_object_set(agent.get(), "upnp", FALSE, nullptr);
  return {};
}

std::optional<bool> ice_agent_upnp(GstElement* webrtc) {
  const auto agent = nice_agent(webrtc);
  if (!agent) return std::nullopt;
  gboolean on = FALSE;
  g_object_get(agent.get(), "upnp", &on, nullptr);
  return on != FALSE;
}

Peer::Peer(Key, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which only this file
// has.
Peer::~Peer() = default;

// Builds the pipeline around webrtcbin, configures it, connects the handlers and starts it last.
// An early return destroys the Impl, which takes down what was built so far.
core::Result<std::unique_ptr<Peer>> Peer::create(const PeerConfig& config, PeerEvents events) {
  QTRY_VOID(ensure_gstreamer());
  auto impl = std::make_unique<Impl>();
  impl->events = std::move(events);
  // A new pipeline is floating: sinking it makes its one reference ours.
  impl->pipeline =
      GRef<GstElement>::adopt(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
  // Floating until the pipeline's bin sinks it, and the pipeline's from then.
  impl->webrtc = gst_element_factory_make("webrtcbin", nullptr);
  if (!impl->webrtc) return core::Err("webrtcbin could not be made");
  gst_bin_add(GST_BIN(impl->pipeline.get()), impl->webrtc);
  // Done before the pipeline starts and thus before candidates are gathered, while no port has
  // been mapped.
  QTRY_VOID(keep_ice_agent_off_upnp(impl->webrtc));
  Impl* raw = impl.get();
  const auto bus = GRef<GstBus>::adopt(gst_element_get_bus(impl->pipeline.get()));
  // In place before the start, so that errors during it are reported too.
  gst_bus_set_sync_handler(bus.get(), Impl::on_bus, raw, nullptr);

  // webrtcbin has no "balanced": it refuses it and stays at "none", which
  // answers a bundled offer unbundled, and a max-bundle peer then never hears
  // the DTLS handshake finish. "max-bundle" bundles the same way here.
  const char* bundle = config.bundle_policy == "max-compat" ? "max-compat" : "max-bundle";
  if (!webrtc_api::set_enum(impl->webrtc, "bundle-policy", bundle))
    return core::Err(std::string("webrtcbin has no bundle policy ") + bundle);
  // Milliseconds that the jitter buffer holds packets back, to put late ones in order.
  g_object_set(impl->webrtc, "latency", 100, nullptr);
  if (config.relay_only && !webrtc_api::set_enum(impl->webrtc, "ice-transport-policy", "relay"))
    return core::Err("webrtcbin has no relay-only ICE transport policy");
  bool stun_set = false;
  for (const IceServer& server : config.ice_servers)
    for (const std::string& url : server.urls) {
      const std::string gst_url = ice_url(url, server);
      // Matches "stuns:" as well. webrtcbin has one STUN property, so the first such url is used
      // and later ones are skipped; TURN servers are added one by one.
      if (url.starts_with("stun")) {
        if (!stun_set) g_object_set(impl->webrtc, "stun-server", gst_url.c_str(), nullptr);
        stun_set = true;
      } else {
        gboolean added = FALSE;
        g_signal_emit_by_name(impl->webrtc, "add-turn-server", gst_url.c_str(), &added);
      }
    }

  // The signals are connected before PLAYING, so the first state changes and candidates are not
  // missed.
  g_signal_connect(impl->webrtc, "on-ice-candidate", G_CALLBACK(Impl::on_candidate), raw);
  for (const char* n :
       {"notify::ice-gathering-state", "notify::ice-connection-state", "notify::connection-state"})
    g_signal_connect(impl->webrtc, n, G_CALLBACK(Impl::on_state), raw);
  g_signal_connect(impl->webrtc, "pad-added", G_CALLBACK(Impl::on_pad_added), raw);
  g_signal_connect(impl->webrtc, "on-data-channel", G_CALLBACK(Impl::on_data_channel), raw);

  // Only an outright failure counts; a change still in progress is accepted, since webrtcbin goes
  // on by itself.
  if (gst_element_set_state(impl->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return core::Err("the peer connection's pipeline could not start");
  return std::make_unique<Peer>(Key{}, std::move(impl));
}

namespace {

// Takes a description out of a reply and returns it as text. The result owns its data and so
// outlives the promise the reply belongs to.
core::Result<Description> take_description(const GstStructure* reply, const char* field,
                                           SdpType type) {
  webrtc_api::SessionDescription* raw = nullptr;
  if (!reply || !gst_structure_get(reply, field, webrtc_api::description_type(), &raw, nullptr) ||
      !raw)
    return core::Err(std::string("no ") + field + " came back");
  const GOwned<webrtc_api::SessionDescription> desc(raw);  // a copy of the reply's
  const GOwned<gchar> text(gst_sdp_message_as_text(desc->sdp));
  return Description{type, text.get()};
}

}  // namespace

// Creates the offer without applying it; the caller still has to pass it to set_description as the
// local one.
core::Result<Description> Peer::create_offer(std::chrono::milliseconds timeout) {
  Waiter w;
  g_signal_emit_by_name(impl_->webrtc, "create-offer", nullptr, w.promise());
  auto reply = QTRY(w.wait(timeout, "creating an offer"));
  return take_description(reply, "offer", SdpType::offer);
}

// Needs a remote offer set beforehand; without one there is nothing to answer and the call returns
// an error.
core::Result<Description> Peer::create_answer(std::chrono::milliseconds timeout) {
  Waiter w;
  g_signal_emit_by_name(impl_->webrtc, "create-answer", nullptr, w.promise());
  auto reply = QTRY(w.wait(timeout, "creating an answer"));
  return take_description(reply, "answer", SdpType::answer);
}

// Checks, parses and applies one description, then waits for webrtcbin to finish. webrtcbin works
// on a thread of its own, so calling this from its callbacks would keep the reply from coming
// until the time runs out.
core::Status Peer::set_description(bool local, SdpType type, std::string_view sdp,
                                   std::chrono::milliseconds timeout) {
  const std::size_t sections = QTRY(check_sdp(sdp));
  std::string text(sdp);
  // Only an offer from the remote side is rewritten; local descriptions and remote answers are
  // passed on as they came.
  if (!local && type == SdpType::offer) text = QTRY(keep_receivable_video(sdp));
  GstSDPMessage* raw = nullptr;
  gst_sdp_message_new(&raw);
  GOwned<GstSDPMessage> message(raw);
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.data()),
                                   static_cast<guint>(text.size()), message.get()) != GST_SDP_OK)
    return core::Err("session description could not be read");
  // The description takes the message over, or frees it when it cannot be made.
  GOwned<webrtc_api::SessionDescription> desc(
      webrtc_api::make_description(type == SdpType::offer ? "offer" : "answer", message.release()));
  if (!desc) return core::Err("GStreamer's WebRTC library knows no such description type");
  Waiter w;
  g_signal_emit_by_name(impl_->webrtc, local ? "set-local-description" : "set-remote-description",
                        desc.get(), w.promise());
  desc.reset();
  QTRY_VOID(
      w.wait(timeout, local ? "setting the local description" : "setting the remote description"));
  // Reached only on success, so a refused remote description leaves the earlier count in force for
  // add_candidate.
  if (!local) {
    std::lock_guard lock(impl_->m);
    impl_->remote_sections = sections;
  }
  // The SCTP transport comes into being through negotiation, so after each description is the time
  // to look for it.
  impl_->watch_sctp_ice();
  return {};
}

// Takes a candidate from the remote side. The lock covers just the comparison with the section
// count and is released before the signal.
core::Status Peer::add_candidate(std::uint32_t mline, std::string_view candidate) {
  const std::string line = QTRY(check_candidate(candidate));
  {
    std::lock_guard lock(impl_->m);
    if (impl_->remote_sections == 0)
      return core::Err("an ICE candidate came before the remote description");
    // Indexes start at 0: with two sections, 0 and 1 are accepted and 2 is refused.
    if (mline >= impl_->remote_sections)
      return core::Err("ICE candidate names m-line " + std::to_string(mline) +
                       " of a description with " + std::to_string(impl_->remote_sections));
  }
  g_signal_emit_by_name(impl_->webrtc, "add-ice-candidate", mline, line.c_str());
  return {};
}

core::Status Peer::add_transceiver(std::string_view kind, std::string_view direction) {
  if (direction != "recvonly" && direction != "inactive")
    return core::Err("this peer connection sends no media: direction must be recvonly or inactive");
  const char* caps_text = nullptr;
  // The two alternatives are separated by a semicolon and given in order of preference, VP8 first.
  // They name the video codecs on_pad_added has a chain for.
  if (kind == "video")
    caps_text =
        "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000;"
        "application/x-rtp,media=video,encoding-name=H264,payload=102,clock-rate=90000,"
        "packetization-mode=(string)1,profile-level-id=(string)42e01f";
  else if (kind == "audio")
    caps_text = "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000";
  else
    return core::Err("transceiver kind must be video or audio");
  const std::string nick(direction);
  // The enum's number is looked up by nick from the type of the signal's first parameter, so no
  // number is written down here.
  const std::optional<int> dir =
      webrtc_api::signal_enum(impl_->webrtc, "add-transceiver", 0, nick.c_str());
  if (!dir) return core::Err("webrtcbin knows no transceiver direction " + nick);
  const auto caps = GRef<GstCaps>::adopt(gst_caps_from_string(caps_text));
  GObject* raw = nullptr;  // a GstWebRTCRTPTransceiver, webrtcbin's; this reference ours
  g_signal_emit_by_name(impl_->webrtc, "add-transceiver", *dir, caps.get(), &raw);
  // The temporary drops our reference at once; webrtcbin keeps the transceiver.
  if (!GRef<GObject>::adopt(raw)) return core::Err("the transceiver could not be added");
  return {};
}

// Opens a channel from this side and returns its key. The options are checked here first, so a bad
// combination gets a clear message instead of a channel that failed to appear.
core::Result<std::uint32_t> Peer::create_channel(const std::string& label,
                                                 const ChannelOptions& options) {
  if (label.size() > 65535) return core::Err("data channel label is longer than 65535 bytes");
  if (options.max_retransmits && options.max_packet_lifetime)
    return core::Err("a data channel takes maxRetransmits or maxPacketLifeTime, not both");
  // One comparison refuses both mistakes: negotiated without an id, and an id without negotiated.
  if (options.negotiated != options.id.has_value())
    return core::Err("a negotiated data channel needs an id, and only it");
  // WebRTC leaves 65535 unused, so 65534 is the highest id.
  if (options.id && (*options.id < 0 || *options.id > 65534))
    return core::Err("data channel id must be between 0 and 65534");
  const GOwned<GstStructure> init(gst_structure_new(
      "application/data-channel", "ordered", G_TYPE_BOOLEAN, options.ordered ? TRUE : FALSE,
      "protocol", G_TYPE_STRING, options.protocol.c_str(), "negotiated", G_TYPE_BOOLEAN,
      options.negotiated ? TRUE : FALSE, nullptr));
  // Optional limits are added only when given; a field left out leaves webrtcbin's own default in
  // force.
  if (options.max_retransmits)
    gst_structure_set(init.get(), "max-retransmits", G_TYPE_INT, *options.max_retransmits, nullptr);
  if (options.max_packet_lifetime)
    gst_structure_set(init.get(), "max-packet-lifetime", G_TYPE_INT, *options.max_packet_lifetime,
                      nullptr);
  if (options.id) gst_structure_set(init.get(), "id", G_TYPE_INT, *options.id, nullptr);
  GObject* raw = nullptr;  // a GstWebRTCDataChannel
  g_signal_emit_by_name(impl_->webrtc, "create-data-channel", label.c_str(), init.get(), &raw);
  const auto channel = GRef<GObject>::adopt(raw);
  if (!channel) return core::Err("the data channel could not be made");
  // The key is returned and not the stream id, which may not be known until the channel opens.
  return Impl::adopt_channel(impl_.get(), channel.get())->key;
}

// Sends one message on the channel with this key. Failure to send, for example before the channel
// is open, comes back as an error.
core::Status Peer::send(std::uint32_t key, std::string_view data, bool binary) {
  if (data.size() > kMaxMessageBytes)
    return core::Err("data channel message is larger than 256 KiB");
  GRef<GObject> channel;
  {
    std::lock_guard lock(impl_->m);
    auto it = impl_->channels.find(key);
    if (it == impl_->channels.end()) return core::Err("no data channel " + std::to_string(key));
    // A reference is taken under the lock and used after it, so sending does not hold up callbacks
    // that need the map.
    channel = it->second->channel;
  }
  GError* raw = nullptr;
  gboolean ok = FALSE;
  if (binary) {
    const auto bytes = GRef<GBytes>::adopt(g_bytes_new(data.data(), data.size()));
    ok = webrtc_api::gst_webrtc_data_channel_send_data_full(channel.get(), bytes.get(), &raw);
  } else {
    // The library wants terminated text, which a string_view does not promise, hence the copy.
    const std::string text(data);
    ok = webrtc_api::gst_webrtc_data_channel_send_string_full(channel.get(), text.c_str(), &raw);
  }
  channel.reset();
  GOwned<GError> error(raw);
  // The library may fail without filling in an error, so a message of our own stands ready.
  if (!ok)
    return core::Err(std::string("data channel send failed: ") +
                     (error ? error->message : "not open"));
  return {};
}

core::Status Peer::close_channel(std::uint32_t key) {
  GRef<GObject> channel;
  {
    std::lock_guard lock(impl_->m);
    auto it = impl_->channels.find(key);
    if (it == impl_->channels.end()) return core::Err("no data channel " + std::to_string(key));
    channel = it->second->channel;
  }
  // Starts the closing and returns without waiting; a "channel-close" event reports when it is
  // done. The entry stays in the map.
  g_signal_emit_by_name(channel.get(), "close");
  return {};
}

core::Result<nlohmann::json> Peer::stats(std::chrono::milliseconds timeout) {
  Waiter w;
  // The null in place of a pad asks for the statistics of the whole connection.
  g_signal_emit_by_name(impl_->webrtc, "get-stats", nullptr, w.promise());
  auto reply = QTRY(w.wait(timeout, "reading statistics"));
  if (!reply) return nlohmann::json::object();
  // Converted while the Waiter is still alive, since the reply belongs to its promise.
  return structure_to_json(reply);
}

// Asks the sender of one video section for a key frame. An m-line without a video sink has no
// target, so nothing happens and no error is given.
void Peer::request_keyframe(std::uint32_t mline) {
  std::vector<GRef<GstElement>> targets;
  {
    std::lock_guard lock(impl_->m);
    for (const auto& s : impl_->sinks)
      if (s->mline == mline) targets.push_back(GRef<GstElement>::share(s->sink));
  }
  for (const auto& sink : targets)
    gst_element_send_event(
        sink.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

void Peer::silence() {
  // One way: nothing turns events back on. A handler call already past the check on another thread
  // still runs to its end.
  impl_->silent.store(true);
}

}  // namespace peer_connection
