#include "platform/os/SessionBus.h"

#include "platform/os/Clock.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <cstdlib>
#include <sys/stat.h>

namespace fernwick {

std::string SessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address != nullptr && address[0] != '\0') {
        return std::string(address) == kNoSessionBus ? std::string() : address;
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

namespace {

void Close(DBusConnection* connection) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

// A connection to `address` made by the library on a thread of its own, so that
// the connect itself is under the deadline too: the library connects without a
// limit, and a "tcp:" address of a host that does not answer, or a bus whose
// queue of connections waiting to be accepted is full, would hold the caller for
// good. A connect still going on at the deadline is left to end on its own, and
// what it made is closed then.
DBusConnection* ConnectBefore(const std::string& address, int64_t deadline) {
    struct Attempt {
        std::mutex mutex;
        std::condition_variable ended;
        DBusConnection* connection = nullptr;
        bool done = false;
        bool givenUp = false;
    };
    const auto attempt = std::make_shared<Attempt>();
    try {
        std::thread([attempt, address] {
            DBusError error;
            dbus_error_init(&error);
            // A private connection: it is closed again by the caller, whatever else
            // the process does with the bus.
            DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
            dbus_error_free(&error);
            std::lock_guard guard(attempt->mutex);
            if (attempt->givenUp && connection != nullptr) {
                Close(connection);
                connection = nullptr;
            }
            attempt->connection = connection;
            attempt->done = true;
            attempt->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return nullptr; // no thread to connect on: no bus
    }
    std::unique_lock lock(attempt->mutex);
    while (!attempt->done) {
        const int64_t left = deadline - CurrentClock().NowMilliseconds();
        if (left <= 0) {
            attempt->givenUp = true;
            return nullptr;
        }
        attempt->ended.wait_for(lock, std::chrono::milliseconds(std::min<int64_t>(left, 100)));
    }
    return attempt->connection;
}

// A private connection to the session bus that has been let on (authenticated
// and greeted) within `timeoutMilliseconds`; null otherwise. The connect, the
// authentication and the greeting run against one deadline: the library's own
// connect and registration wait for them without a usable limit, so a bus that
// does not take the connection, or takes it and never answers, would hold the
// caller for good.
DBusConnection* OpenSessionBus(int timeoutMilliseconds) {
    const std::string address = SessionBusAddress();
    if (address.empty()) {
        return nullptr;
    }
    const int64_t deadline = CurrentClock().NowMilliseconds() + timeoutMilliseconds;
    DBusConnection* connection = ConnectBefore(address, deadline);
    if (connection == nullptr) {
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    const auto remaining = [&] {
        return static_cast<int>(std::max<int64_t>(0, deadline - CurrentClock().NowMilliseconds()));
    };
    while (!dbus_connection_get_is_authenticated(connection) && remaining() > 0 &&
           dbus_connection_read_write(connection, std::min(remaining(), 100))) {
    }
    bool welcomed = false;
    DBusMessage* hello = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                      DBUS_INTERFACE_DBUS, "Hello");
    DBusPendingCall* pending = nullptr;
    if (hello != nullptr && dbus_connection_get_is_authenticated(connection) &&
        dbus_connection_send_with_reply(connection, hello, &pending, timeoutMilliseconds) &&
        pending != nullptr) {
        // The reply completes the call when it is dispatched.
        while (!dbus_pending_call_get_completed(pending) && remaining() > 0 &&
               dbus_connection_read_write_dispatch(connection, std::min(remaining(), 100))) {
        }
        if (dbus_pending_call_get_completed(pending)) {
            DBusMessage* welcome = dbus_pending_call_steal_reply(pending);
            welcomed = welcome != nullptr &&
                       dbus_message_get_type(welcome) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
            if (welcome != nullptr) {
                dbus_message_unref(welcome);
            }
        } else {
            dbus_pending_call_cancel(pending);
        }
        dbus_pending_call_unref(pending);
    }
    if (hello != nullptr) {
        dbus_message_unref(hello);
    }
    if (!welcomed) {
        Close(connection);
        return nullptr;
    }
    return connection;
}

} // namespace

bool SessionBusAnswers(int timeoutMilliseconds) {
    DBusConnection* connection = OpenSessionBus(timeoutMilliseconds);
    if (connection == nullptr) {
        return false;
    }
    Close(connection);
    return true;
}

namespace {
std::string g_setAside; // the address set aside, "" when none
} // namespace

bool SkipSessionBusUnlessItAnswers(int timeoutMilliseconds) {
    if (SessionBusAddress().empty() || SessionBusAnswers(timeoutMilliseconds)) {
        return false;
    }
    const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    g_setAside = given != nullptr && given[0] != '\0' ? given : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
    return true;
}

std::string SetAsideSessionBusAddress() {
    return g_setAside;
}

bool SendSessionSignal(const std::string& path, const std::string& interface,
                       const std::string& member, uint32_t first, uint32_t second,
                       int timeoutMilliseconds) {
    DBusConnection* connection = OpenSessionBus(timeoutMilliseconds);
    if (connection == nullptr) {
        return false;
    }
    bool sent = false;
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
    Close(connection);
    return sent;
}

} // namespace fernwick
