// A Secret Service that takes every call and answers none: the keyring of a
// desktop whose unlock prompt nobody answers. Owns org.freedesktop.secrets on
// the session bus and prints "ready" once it does. When its standard input
// closes, the prompt counts as dismissed: every call kept so far, and every
// later one, gets an error at once. It keeps the name until killed, so the
// bus never starts another keyring in its place.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>

namespace {

struct Keeper {
  GMutex lock;
  GPtrArray* kept = g_ptr_array_new_with_free_func(g_object_unref);
  bool answering = false;
};

void refuse(GDBusConnection* bus, GDBusMessage* call) {
  GDBusMessage* reply = g_dbus_message_new_method_error(call, "org.freedesktop.DBus.Error.Failed",
                                                        "the keyring was not unlocked");
  g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(reply);
}

// Runs on the connection's worker thread. A method call for us is kept (or
// refused) and dropped from dispatch, so no other reply is ever sent.
GDBusMessage* swallow(GDBusConnection* bus, GDBusMessage* message, gboolean incoming,
                      gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
    return message;
  // Ping still works, as it does on a keyring that is only busy.
  const gchar* iface = g_dbus_message_get_interface(message);
  if (iface && g_str_equal(iface, "org.freedesktop.DBus.Peer")) return message;
  auto* keeper = static_cast<Keeper*>(data);
  g_mutex_lock(&keeper->lock);
  if (keeper->answering) {
    refuse(bus, message);
    g_object_unref(message);
  } else {
    g_ptr_array_add(keeper->kept, message);  // keeps our reference
  }
  g_mutex_unlock(&keeper->lock);
  return nullptr;
}

struct Session {
  GDBusConnection* bus;
  Keeper* keeper;
};

gboolean on_stdin(GIOChannel*, GIOCondition, gpointer data) {
  auto* s = static_cast<Session*>(data);
  char buf[256];
  ssize_t n = read(0, buf, sizeof buf);
  if (n > 0) return G_SOURCE_CONTINUE;
  g_mutex_lock(&s->keeper->lock);
  s->keeper->answering = true;
  for (guint i = 0; i < s->keeper->kept->len; ++i)
    refuse(s->bus, G_DBUS_MESSAGE(g_ptr_array_index(s->keeper->kept, i)));
  g_ptr_array_set_size(s->keeper->kept, 0);
  g_mutex_unlock(&s->keeper->lock);
  return G_SOURCE_REMOVE;
}

void acquired(GDBusConnection*, const gchar*, gpointer) {
  std::puts("ready");
  std::fflush(stdout);
}

void lost(GDBusConnection*, const gchar* name, gpointer loop) {
  std::fprintf(stderr, "silent-secret-service: cannot own %s\n", name);
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "silent-secret-service: %s\n", error->message);
    return 1;
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Keeper keeper;
  g_mutex_init(&keeper.lock);
  Session session{bus, &keeper};
  g_dbus_connection_add_filter(bus, swallow, &keeper, nullptr);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, &session);
  g_bus_own_name_on_connection(bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE,
                               acquired, lost, loop, nullptr);
  g_main_loop_run(loop);
  return 1;
}
