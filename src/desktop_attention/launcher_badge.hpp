#pragma once
// The launcher badge on Linux: docks and panels that show counts on
// launcher icons listen for the launcher-entry signal on the session bus and
// match it to the desktop entry it names.
#include <cstdint>
#include <string>
#include <string_view>

typedef struct _GDBusConnection GDBusConnection;

namespace desktop_attention {

inline constexpr std::string_view kLauncherEntryInterface = "com.canonical.Unity.LauncherEntry";
inline constexpr std::string_view kLauncherEntryMember = "Update";
inline constexpr std::string_view kLauncherEntryPath = "/ai/corvane/quillon/LauncherEntry";
// Four digits fit on an icon; larger counts show as this.
inline constexpr std::uint32_t kBadgeCap = 9999;

// "application://<package name>.desktop", how the signal names this program.
std::string launcher_app_uri();

// Broadcasts the badge for `count` on `bus`: the count capped at 9999, shown
// only when above 0. False when there is no bus or it refused the signal.
bool send_launcher_badge(GDBusConnection* bus, std::uint32_t count);

}  // namespace desktop_attention
