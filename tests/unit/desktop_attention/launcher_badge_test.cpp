// The badge signal as a dock hears it: a listener on a private session bus
// subscribed to the launcher-entry interface.
#include "desktop_attention/launcher_badge.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using desktop_attention::send_launcher_badge;

// One received signal, copied out of GLib's memory so that it outlives the callback. The defaults
// tell a missing property from a sent one: count stays -1, which no unsigned badge count can give,
// and has_visible separates "not sent" from "sent as false".
struct Heard {
  std::string sender_path;
  std::string interface;
  std::string member;
  std::string signature;
  std::string uri;
  std::string count_type;
  std::int64_t count = -1;
  bool visible = false;
  bool has_visible = false;
};

// Gives each test its own bus daemon with two connections, so a badge travels from the emitter
// through the bus to the listener as it would between two processes.
class LauncherBadge : public testing::Test {
 protected:
  // The order matters: GDBus delivers a subscription's signals to the context that was the thread
  // default when it was made. The private context is therefore pushed first, and hear() can then
  // iterate it.
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    emitter_ = connect();
    listener_ = connect();
    ASSERT_NE(emitter_, nullptr);
    ASSERT_NE(listener_, nullptr);
    // Sender and object path are left open, so a signal from a wrong path is still heard and fails
    // the path comparison in the test instead of looking like silence.
    subscription_ = g_dbus_connection_signal_subscribe(
        listener_, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &LauncherBadge::on_signal, this, nullptr);
    // The bus handles the listener's messages in order: once this answers,
    // its match rule is in place and no signal can slip past it.
    GVariant* id = g_dbus_connection_call_sync(
        listener_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(id, nullptr);
    g_variant_unref(id);
  }

  // GoogleTest calls this even when an assertion in SetUp failed, which is why the connections may
  // be null here. The connections are closed before the daemon they talk to is stopped.
  void TearDown() override {
    if (listener_) g_dbus_connection_signal_unsubscribe(listener_, subscription_);
    for (GDBusConnection* c : {emitter_, listener_}) {
      if (!c) continue;
      // A test may have closed its emitter already; the error of a second close is ignored, and
      // the reference still has to be released.
      g_dbus_connection_close_sync(c, nullptr, nullptr);
      g_object_unref(c);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  // Opens a new connection on each call, where g_bus_get_sync would share one. The message-bus
  // flag makes GDBus register with the daemon, without which no signals would be routed. The
  // result is null on failure, and the caller owns the reference.
  GDBusConnection* connect() {
    return g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

  // Iterates the listener's context until `n` signals arrived or `bound`
  // passed.
  bool hear(std::size_t n, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    // The iteration does not block, so the deadline is looked at again after each turn; the short
    // sleep keeps an idle wait from spinning.
    while (heard_.size() < n && std::chrono::steady_clock::now() < until)
      if (!g_main_context_iteration(context_, FALSE)) g_usleep(1000);
    return heard_.size() >= n;
  }

  // Static because GDBus takes a plain function pointer, with the fixture passed as user data. It
  // runs inside hear() on the test's own thread, so heard_ needs no lock.
  static void on_signal(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                        const gchar* member, GVariant* params, gpointer self) {
    Heard h;
    h.sender_path = path;
    h.interface = interface;
    h.member = member;
    h.signature = g_variant_get_type_string(params);
    if (h.signature == "(sa{sv})") {
      const gchar* uri = nullptr;
      GVariantIter* props = nullptr;
      // The "&s" form borrows the text from params, while the iterator is newly allocated and must
      // be freed below.
      g_variant_get(params, "(&sa{sv})", &uri, &props);
      h.uri = uri;
      const gchar* key = nullptr;
      GVariant* value = nullptr;
      // The loop call releases the previous value on each turn, so leaving the loop early would
      // leak the current one.
      while (g_variant_iter_loop(props, "{&sv}", &key, &value)) {
        if (std::string(key) == "count") {
          h.count_type = g_variant_get_type_string(value);
          // GLib allows this getter for an int64 value only. With another type count keeps its -1,
          // and count_type tells the test what came.
          if (h.count_type == "x") h.count = g_variant_get_int64(value);
        } else if (std::string(key) == "count-visible" &&
                   g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
          h.has_visible = true;
          h.visible = g_variant_get_boolean(value);
        }
      }
      g_variant_iter_free(props);
    }
    static_cast<LauncherBadge*>(self)->heard_.push_back(h);
  }

  GTestDBus* bus_ = nullptr;
  GMainContext* context_ = nullptr;
  GDBusConnection* emitter_ = nullptr;
  GDBusConnection* listener_ = nullptr;
  guint subscription_ = 0;
  std::vector<Heard> heard_;
};

TEST_F(LauncherBadge, TheListenerHearsTheCappedCountAndWhetherToShowIt) {
  // The count shown is the smaller of the count sent and 9999, so 10000 and 4294967295 both arrive
  // as 9999. Only 0 hides the badge.
  struct Sent {
    std::uint32_t count;
    std::int64_t shown;
    bool visible;
  } sent[] = {{12, 12, true},      {0, 0, false}, {20000, 9999, true},      {9999, 9999, true},
              {10000, 9999, true}, {1, 1, true},  {4294967295u, 9999, true}};
  for (const auto& s : sent) ASSERT_TRUE(send_launcher_badge(emitter_, s.count)) << s.count;
  ASSERT_TRUE(hear(std::size(sent)));
  // hear() is content with more signals than asked for, so the exact number is checked before
  // signals are paired with sends by index. The pairing relies on the bus keeping one sender's
  // order.
  ASSERT_EQ(heard_.size(), std::size(sent));
  for (std::size_t i = 0; i < std::size(sent); ++i) {
    const Heard& h = heard_[i];
    SCOPED_TRACE(sent[i].count);
    EXPECT_EQ(h.sender_path, desktop_attention::kLauncherEntryPath);
    EXPECT_EQ(h.interface, "com.canonical.Unity.LauncherEntry");
    EXPECT_EQ(h.member, "Update");
    ASSERT_EQ(h.signature, "(sa{sv})");
    EXPECT_EQ(h.uri, "application://quillon.desktop");
    EXPECT_EQ(h.count_type, "x");
    EXPECT_EQ(h.count, sent[i].shown);
    EXPECT_TRUE(h.has_visible);
    EXPECT_EQ(h.visible, sent[i].visible);
  }
}

// Both a null connection and one closed beforehand must be reported as false, not as a badge that
// was sent.
TEST_F(LauncherBadge, NoBusOrAClosedOneRefuses) {
  EXPECT_FALSE(send_launcher_badge(nullptr, 3));
  ASSERT_TRUE(g_dbus_connection_close_sync(emitter_, nullptr, nullptr));
  EXPECT_FALSE(send_launcher_badge(emitter_, 3));
  // Nothing reached the listener.
  EXPECT_FALSE(hear(1, std::chrono::milliseconds(300)));
}

}  // namespace
