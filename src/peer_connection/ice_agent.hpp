#pragma once
// What this client asks of webrtcbin's ICE agent beyond the connection's
// configuration: it gathers and checks candidates, and maps no ports on the
// user's routers.
#include <gst/gst.h>

#include <optional>

#include "core/result.hpp"

namespace peer_connection {

// Switches off libnice's UPnP port mapping on `webrtc`'s agent; fails when
// the agent is not libnice's and so cannot be told.
core::Status keep_ice_agent_off_upnp(GstElement* webrtc);

// Whether `webrtc`'s libnice agent maps ports through UPnP; none when the
// agent is not libnice's.
std::optional<bool> ice_agent_upnp(GstElement* webrtc);

}  // namespace peer_connection
