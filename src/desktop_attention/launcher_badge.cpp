/*
 * Builds the launcher-entry signal, the program's URI with a dictionary of badge properties, and
 * emits it on the session bus the caller hands in.
 */
#include "desktop_attention/launcher_badge.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <string>

#include "manifest/app_context.hpp"

namespace desktop_attention {

std::string launcher_app_uri() {
  return "application://" + std::string(manifest::kPackageName) + ".desktop";
}

bool send_launcher_badge(GDBusConnection* bus, std::uint32_t count) {
  if (!bus) return false;
  const std::string uri = launcher_app_uri();
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  // The "count" property goes out as a 64-bit integer. A count of 12000 is sent as 9999; 0 is sent
  // too, with "count-visible" false, which is how a badge gets cleared.
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(std::min(count, kBadgeCap)));
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  GError* error = nullptr;
  // The constants are string views, so they are copied to get the null-terminated strings GIO
  // takes.
  const std::string path(kLauncherEntryPath);
  const std::string interface(kLauncherEntryInterface);
  const std::string member(kLauncherEntryMember);
  // Broadcast: whoever draws the launcher subscribes to it; nobody answers.
  const gboolean sent =
      g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), interface.c_str(), member.c_str(),
                                    g_variant_new("(sa{sv})", uri.c_str(), &props), &error);
  if (error) g_error_free(error);
  return sent == TRUE;
}

}  // namespace desktop_attention
