#include "manifest/build_settings.hpp"

namespace manifest {

std::string DevServerUrl::to_string() const {
  std::string out = scheme + "://" + host;
  bool default_port = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
  if (port != 0 && !default_port) out += ":" + std::to_string(port);
  out += path.empty() ? "/" : path;
  return out;
}

BuildSettings configured_build_settings() {
  BuildSettings b;
  // The media-permission handler is told this address; pages never load from it
  // because the front-end source below is a folder.
  b.dev_url = DevServerUrl{"http", "localhost", 1420, "/"};
  b.frontend_dist = FrontendDist{FrontendDist::Kind::Directory, {"../dist"}};
  return b;
}

BundleSettings configured_bundle_settings() {
  BundleSettings b;
  b.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
            "icons/icon.ico"};
  return b;
}

}  // namespace manifest
