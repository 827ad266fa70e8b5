#include "session_bus.h"

#include <gio/gio.h>

namespace shell {

void pin_session_bus_address() {
    constexpr const char* variable = "DBUS_SESSION_BUS_ADDRESS";
    if (g_getenv(variable) != nullptr) return;
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // No bus (no display to autolaunch on, no dbus-launch): every later lookup fails as before.
    if (address != nullptr && *address != '\0') g_setenv(variable, address, TRUE);
    g_free(address);
    g_clear_error(&error);
}

}  // namespace shell
