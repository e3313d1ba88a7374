/*
 * Checks when a page may use the microphone or camera. Each row of the first test hands a request
 * and the page's current URI to decide(), which allows only a microphone-only request from the
 * app's own origin and denies the other device requests. The second test asks is_app_origin()
 * directly, with and without a development server address.
 */
#include "media_permissions/media_permissions.hpp"

#include <gtest/gtest.h>

namespace {

using media_permissions::Decision;
using media_permissions::Request;

// The second flag is the microphone and the third the camera. The first marks a device request:
// kNeither has it and is denied, kGeolocation lacks it and stays NotDecided whatever the URI.
constexpr Request kMic{true, true, false};
constexpr Request kMicAndCamera{true, true, true};
constexpr Request kCamera{true, false, true};
constexpr Request kNeither{true, false, false};
constexpr Request kGeolocation{false, false, false};

TEST(MediaPermissions, OnlyMicrophoneOnlyRequestsOfTheOwnPageAreAllowed) {
  struct Case {
    const char* name;
    Request request;
    std::optional<std::string_view> uri;
    Decision expected;
  } cases[] = {
      {"mic from the page", kMic, "app://localhost/index.html#/chat", Decision::Allow},
      {"mic from the page root", kMic, "app://localhost", Decision::Allow},
      {"mic and camera", kMicAndCamera, "app://localhost/", Decision::Deny},
      {"camera only", kCamera, "app://localhost/", Decision::Deny},
      {"no device", kNeither, "app://localhost/", Decision::Deny},
      {"another scheme", kMic, "https://localhost/", Decision::Deny},
      {"another host", kMic, "app://example.com/", Decision::Deny},
      {"explicit port", kMic, "app://localhost:5173/", Decision::Deny},
      {"development server", kMic, "http://localhost:5173/", Decision::Deny},
      {"not a URL", kMic, "not a url", Decision::Deny},
      {"no current URI", kMic, std::nullopt, Decision::Deny},
      {"geolocation from the page", kGeolocation, "app://localhost/", Decision::NotDecided},
      {"geolocation elsewhere", kGeolocation, "https://example.com/", Decision::NotDecided},
      {"geolocation without a URI", kGeolocation, std::nullopt, Decision::NotDecided},
  };
  for (const auto& c : cases)
    EXPECT_EQ(media_permissions::decide(c.request, c.uri), c.expected) << c.name;
}

TEST(MediaPermissions, TheDevelopmentServerIsNeverTheAppOrigin) {
  EXPECT_TRUE(media_permissions::is_app_origin("app://localhost/x", "http://localhost:5173"));
  EXPECT_FALSE(media_permissions::is_app_origin("http://localhost:5173/", "http://localhost:5173"));
  // The scheme matches in either case, but the "//" is required and any explicit port, even 0,
  // makes another origin.
  EXPECT_TRUE(media_permissions::is_app_origin("APP://localhost/"));
  EXPECT_FALSE(media_permissions::is_app_origin("app:localhost"));
  EXPECT_FALSE(media_permissions::is_app_origin("app://localhost:0/"));
}

}  // namespace
