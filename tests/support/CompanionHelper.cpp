// A stand-in for a companion program, for the tests of the guard.
//   fernwick-test-companion --started RECORD   writes its working directory to RECORD
//   fernwick-test-companion --descriptors RECORD   writes one line "NUMBER TARGET" per
//       descriptor it was started with
//   fernwick-test-companion --listen RECORD    listens on the session bus for the close
//       request; writes RECORD.ready once it listens, then one line "PATH INTERFACE
//       MEMBER FIRST SECOND" per request to RECORD, and ends a second after the last
//       one (or after three seconds without any).

#include <dbus/dbus.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

void WriteFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    std::ofstream(temporary) << text;
    std::rename(temporary.c_str(), path.c_str());
}

int Listen(const std::string& record) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get(DBUS_BUS_SESSION, &error);
    if (connection == nullptr) {
        std::fprintf(stderr, "no session bus: %s\n", error.message);
        return 1;
    }
    dbus_bus_add_match(connection, "type='signal',interface='MSG_TamrelCommunication.Companion'",
                       &error);
    dbus_connection_flush(connection);
    if (dbus_error_is_set(&error)) {
        std::fprintf(stderr, "cannot listen: %s\n", error.message);
        return 1;
    }
    WriteFile(record + ".ready", "ready\n");
    std::string lines;
    auto quietUntil = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < quietUntil) {
        dbus_connection_read_write(connection, 100);
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL &&
                std::string(dbus_message_get_interface(message)) ==
                    "MSG_TamrelCommunication.Companion") {
                dbus_uint32_t first = 0;
                dbus_uint32_t second = 0;
                dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &first, DBUS_TYPE_UINT32,
                                      &second, DBUS_TYPE_INVALID);
                lines += std::string(dbus_message_get_path(message)) + " " +
                         dbus_message_get_interface(message) + " " +
                         dbus_message_get_member(message) + " " + std::to_string(first) + " " +
                         std::to_string(second) + "\n";
                quietUntil = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            }
            dbus_message_unref(message);
        }
    }
    WriteFile(record, lines);
    return 0;
}

// The descriptors open at start (but the one listing them), in number order.
std::string Descriptors() {
    std::map<int, std::string> open;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return "?";
    }
    while (const dirent* entry = ::readdir(folder)) {
        const int number = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || number == ::dirfd(folder)) {
            continue;
        }
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        open[number] = length > 0 ? std::string(target, static_cast<size_t>(length)) : "?";
    }
    ::closedir(folder);
    std::string text;
    for (const auto& [number, target] : open) {
        text += std::to_string(number) + " " + target + "\n";
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: fernwick-test-companion --started|--descriptors|--listen RECORD\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "--started") {
        char folder[4096];
        WriteFile(argv[2], ::getcwd(folder, sizeof folder) != nullptr ? folder : "?");
        return 0;
    }
    if (mode == "--descriptors") {
        // Listed before anything here opens a file of its own.
        WriteFile(argv[2], Descriptors());
        return 0;
    }
    return mode == "--listen" ? Listen(argv[2]) : 2;
}
