/*
 * Pins the JSON form of the platform capabilities and shows that self-update follows the APPIMAGE
 * variable afresh on each call. The variable belongs to the whole process, so the test unsets it
 * at both ends.
 */
#include "platform/platform.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

constexpr const char* kWithout =
    R"({"os":"linux","arch":"x86_64","mobile":false,"primaryModifier":"control","windowChrome":"native",)"
    R"("credentialStore":"secret-service","accessibilityApi":"at-spi2","externalOpener":"xdg-open",)"
    R"("selfUpdate":false,"singleInstance":true,"xdgPortals":true,"sameDeviceDesktop":false})";

TEST(PlatformCapabilities, SelfUpdateFollowsAppImageOnEveryCall) {
  unsetenv("APPIMAGE");
  EXPECT_EQ(platform::to_json(platform::current()), kWithout);
  // Presence decides, not content: an empty value and bytes that are not UTF-8 count too.
  for (const char* value : {"", "/tmp/Corvane.AppImage", "\xff\xfe"}) {
    setenv("APPIMAGE", value, 1);
    auto caps = platform::current();
    EXPECT_TRUE(caps.self_update) << value;
    std::string expected = kWithout;
    // 18 is the length of `"selfUpdate":false`, so no other field changes.
    expected.replace(expected.find("\"selfUpdate\":false"), 18, "\"selfUpdate\":true");
    EXPECT_EQ(platform::to_json(caps), expected);
  }
  unsetenv("APPIMAGE");
  EXPECT_FALSE(platform::current().self_update);
}

}  // namespace
