/*
 * Settles WebKit permission requests for a web view. `connect` hooks the signal, whose callback
 * passes each request to `handle`; that copies the request's facts into a plain `Request`, asks
 * `decide` for a verdict, and applies it to the WebKit object. `decide` makes no WebKit calls, so
 * the policy can be exercised without a web view.
 */
#include "media_permissions/media_permissions.hpp"

#include <webkit2/webkit2.h>

#include "shell/config.hpp"
#include "url/url.hpp"

namespace media_permissions {

bool is_app_origin(std::string_view uri, std::optional<std::string_view>) {
  auto parsed = url::parse(uri);
  if (!parsed) return false;
  return parsed->scheme == shell::kPageScheme && parsed->host == "localhost" && !parsed->port;
}

Decision decide(const Request& request, std::optional<std::string_view> current_uri) {
  // Must stay ahead of the origin check, or a geolocation request from a foreign page would be
  // denied here instead of left to WebKit.
  if (!request.user_media) return Decision::NotDecided;
  if (!current_uri || !is_app_origin(*current_uri)) return Decision::Deny;
  // Microphone plus camera is denied as a whole, with no partial grant.
  return request.audio && !request.video ? Decision::Allow : Decision::Deny;
}

bool handle(WebKitWebView* view, WebKitPermissionRequest* request) {
  Request r;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    r.user_media = true;
    // `g_object_get` writes a full `gboolean`, wider than `bool`, so the fields of `r` can't be
    // its targets.
    gboolean audio = FALSE, video = FALSE;
    g_object_get(request, "is-for-audio-device", &audio, "is-for-video-device", &video, nullptr);
    r.audio = audio;
    r.video = video;
  }
  const gchar* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  switch (decide(r, uri ? std::optional<std::string_view>(uri) : std::nullopt)) {
    case Decision::Allow:
      webkit_permission_request_allow(request);
      return true;
    case Decision::Deny:
      webkit_permission_request_deny(request);
      return true;
    case Decision::NotDecided:
      break;
  }
  return false;
}

namespace {

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  return handle(view, request) ? TRUE : FALSE;
}

}  // namespace

void connect(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace media_permissions
