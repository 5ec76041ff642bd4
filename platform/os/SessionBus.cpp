#include "platform/os/SessionBus.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <sys/stat.h>

namespace fernwick {

std::string SessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address != nullptr && address[0] != '\0') {
        return address;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/') {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat status {};
        if (::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
            return "unix:path=" + socket;
        }
    }
    return {};
}

bool SendSessionSignal(const std::string& path, const std::string& interface,
                       const std::string& member, uint32_t first, uint32_t second) {
    const std::string address = SessionBusAddress();
    if (address.empty()) {
        return false;
    }
    DBusError error;
    dbus_error_init(&error);
    // A private connection: it is closed again here, whatever else the process
    // does with the bus.
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    if (connection == nullptr) {
        dbus_error_free(&error);
        return false;
    }
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    bool sent = false;
    if (dbus_bus_register(connection, &error)) {
        if (DBusMessage* message =
                dbus_message_new_signal(path.c_str(), interface.c_str(), member.c_str())) {
            dbus_uint32_t values[2] = {first, second};
            if (dbus_message_append_args(message, DBUS_TYPE_UINT32, &values[0], DBUS_TYPE_UINT32,
                                         &values[1], DBUS_TYPE_INVALID) &&
                dbus_connection_send(connection, message, nullptr)) {
                dbus_connection_flush(connection);
                sent = true;
            }
            dbus_message_unref(message);
        }
    }
    dbus_error_free(&error);
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return sent;
}

} // namespace fernwick
