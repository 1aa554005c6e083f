// Takes a well-known name on the session bus and never answers a call to it: a Secret Service
// that hangs. Prints "ready" once the name is ours; runs until killed.
#include <gio/gio.h>

#include <cstdio>

namespace {

GDBusMessage* dropIncomingCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

void onNameAcquired(GDBusConnection*, const gchar*, gpointer) {
  std::puts("ready");
  std::fflush(stdout);
}

void onNameLost(GDBusConnection*, const gchar*, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "org.freedesktop.secrets";
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  g_dbus_connection_add_filter(bus, dropIncomingCalls, nullptr, nullptr);
  g_bus_own_name_on_connection(bus, name, G_BUS_NAME_OWNER_FLAGS_NONE, onNameAcquired, onNameLost,
                               loop, nullptr);
  g_main_loop_run(loop);
  g_object_unref(bus);
  g_main_loop_unref(loop);
  return 1;
}
