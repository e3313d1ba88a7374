#pragma once
// Permission requests of the web views: the program's own page may open the
// microphone, nothing else is granted. Requests that are not about media
// capture (geolocation, notifications, …) are left to WebKit.
#include <optional>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPermissionRequest WebKitPermissionRequest;

namespace media_permissions {

enum class Decision { Allow, Deny, NotDecided };

struct Request {
  bool user_media = false;  // a media-capture request at all
  bool audio = false;       // asks for a microphone
  bool video = false;       // asks for a camera
};

// True for the page's own origin: the page scheme, host "localhost", no
// explicit port. A development-server URL never counts.
bool is_app_origin(std::string_view uri, std::optional<std::string_view> dev_url = std::nullopt);

// `current_uri` is the web view's URI at the time of the request, none when
// it has none.
Decision decide(const Request& request, std::optional<std::string_view> current_uri);

// Handler for a web view's "permission-request" signal: true when it decided
// the request (allowed or denied), false to leave it to WebKit.
bool handle(WebKitWebView* view, WebKitPermissionRequest* request);

// Connects `handle` to the view's "permission-request" signal.
void connect(WebKitWebView* view);

}  // namespace media_permissions
