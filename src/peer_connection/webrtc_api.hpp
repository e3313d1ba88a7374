// The part of GStreamer's WebRTC library this program uses, declared here so
// that building needs only the library itself, which comes with webrtcbin:
// its headers are packaged only together with a development package that
// drags OpenCV, VTK, GDAL and Qt (half a gigabyte) onto every build machine.
//
// The library calls its interface unstable, so as little as possible rests
// on what a header would have fixed at compile time: enumerations are read
// and written by nick through the types the library registers, data channels
// are closed by their action signal, descriptions are freed as the boxed
// type they are registered as, and the only functions declared are ones
// whose form has not changed since they came. The one layout relied on, a
// session description's two public fields, is checked against the library
// by the unit tests (layout_matches).
#pragma once

#include <gst/gst.h>
#include <gst/sdp/sdp.h>

#include <optional>
#include <string>

namespace webrtc_api {

// GstWebRTCSessionDescription's public fields, in their order.
struct SessionDescription {
  int type;  // a GstWebRTCSDPType value
  GstSDPMessage* sdp;
};

extern "C" {
GType gst_webrtc_session_description_get_type(void);
GType gst_webrtc_sdp_type_get_type(void);
SessionDescription* gst_webrtc_session_description_new(int type, GstSDPMessage* sdp);
// The channel is a GstWebRTCDataChannel, a GObject; these report why a
// send was refused, which the "send-string" and "send-data" signals do not.
gboolean gst_webrtc_data_channel_send_string_full(GObject* channel, const gchar* text,
                                                  GError** error);
gboolean gst_webrtc_data_channel_send_data_full(GObject* channel, GBytes* data, GError** error);
}

// The registered boxed type of descriptions, for reading one out of a
// promise's reply.
inline GType description_type() {
  return gst_webrtc_session_description_get_type();
}

// The value an enumeration type gives a nick; none when it has no such nick.
inline std::optional<int> enum_value(GType type, const char* nick) {
  if (!G_TYPE_IS_ENUM(type)) return std::nullopt;
  auto* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
  const GEnumValue* v = g_enum_get_value_by_nick(klass, nick);
  std::optional<int> out;
  if (v) out = v->value;
  g_type_class_unref(klass);
  return out;
}

// The nick of an enumeration value; "unknown" for one its type does not name.
inline std::string enum_nick(GType type, int value) {
  if (!G_TYPE_IS_ENUM(type)) return "unknown";
  auto* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
  const GEnumValue* v = g_enum_get_value(klass, value);
  std::string nick = v ? v->value_nick : "unknown";
  g_type_class_unref(klass);
  return nick;
}

// The nick of an enumeration property's current value ("open",
// "connected"); "unknown" when the object has no such enumeration property.
inline std::string get_enum(gpointer object, const char* property) {
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
  if (!spec || !G_IS_PARAM_SPEC_ENUM(spec)) return "unknown";
  GValue value = G_VALUE_INIT;
  g_value_init(&value, spec->value_type);
  g_object_get_property(G_OBJECT(object), property, &value);
  std::string nick = enum_nick(spec->value_type, g_value_get_enum(&value));
  g_value_unset(&value);
  return nick;
}

// Sets an enumeration property by its value's nick ("max-bundle", "relay");
// false, and nothing set, when the property or the nick does not exist.
inline bool set_enum(gpointer object, const char* property, const char* nick) {
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
  if (!spec || !G_IS_PARAM_SPEC_ENUM(spec)) return false;
  const std::optional<int> v = enum_value(spec->value_type, nick);
  if (!v) return false;
  GValue value = G_VALUE_INIT;
  g_value_init(&value, spec->value_type);
  g_value_set_enum(&value, *v);
  g_object_set_property(G_OBJECT(object), property, &value);
  g_value_unset(&value);
  return true;
}

// The value of a nick in the enumeration an action signal takes as its
// argument `index` ("recvonly" for "add-transceiver"'s direction).
inline std::optional<int> signal_enum(gpointer object, const char* signal, guint index,
                                      const char* nick) {
  const guint id = g_signal_lookup(signal, G_OBJECT_TYPE(object));
  if (id == 0) return std::nullopt;
  GSignalQuery query;
  g_signal_query(id, &query);
  if (index >= query.n_params) return std::nullopt;
  return enum_value(query.param_types[index] & ~G_SIGNAL_TYPE_STATIC_SCOPE, nick);
}

// A description of the given type ("offer", "answer") that takes the
// message over; null, with the message freed, for a type the library does
// not know.
inline SessionDescription* make_description(const char* type, GstSDPMessage* message) {
  const std::optional<int> value = enum_value(gst_webrtc_sdp_type_get_type(), type);
  if (!value) {
    if (message) gst_sdp_message_free(message);
    return nullptr;
  }
  return gst_webrtc_session_description_new(*value, message);
}

inline void free_description(SessionDescription* description) {
  if (description) g_boxed_free(description_type(), description);
}

// Whether descriptions the library makes read back through
// SessionDescription as they were made.
inline bool layout_matches() {
  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new(&message) != GST_SDP_OK) return false;
  const std::optional<int> answer = enum_value(gst_webrtc_sdp_type_get_type(), "answer");
  SessionDescription* d = make_description("answer", message);
  const bool same = d && answer && d->type == *answer && d->sdp == message;
  free_description(d);
  return same;
}

}  // namespace webrtc_api
