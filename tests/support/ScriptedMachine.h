#pragma once

// A stand-in for one emulated machine: a listening socket of the emulated link in
// a test's folder, whose accepted connections are handed to a script run on a
// thread of its own. The script talks raw messages, so tests can play exact bytes
// and faults (silence, hang-ups, wrong replies).

#include <cstring>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fernwick::test {

class ScriptedMachine {
public:
    using Script = std::function<void(int connection)>;

    // `name` is the socket's file name, the machine's device path.
    ScriptedMachine(const std::string& folder, const std::string& name, Script script)
        : path_(folder + "/" + name) {
        listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        ::unlink(path_.c_str());
        ready_ =
            ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 8) == 0;
        if (ready_ && script) {
            thread_ = std::thread([this, script] {
                const int connection = ::accept(listener_, nullptr, nullptr);
                if (connection >= 0) {
                    script(connection);
                    ::close(connection);
                }
            });
        }
    }
    ~ScriptedMachine() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) {
            thread_.join();
        }
        ::unlink(path_.c_str());
    }
    ScriptedMachine(const ScriptedMachine&) = delete;
    ScriptedMachine& operator=(const ScriptedMachine&) = delete;

    bool Ready() const { return ready_; }

    // Helpers for scripts.
    static std::string Receive(int connection) {
        char buffer[8192];
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    }
    static void Send(int connection, const std::string& message) {
        (void)!::send(connection, message.data(), message.size(), MSG_NOSIGNAL);
    }

private:
    std::string path_;
    int listener_ = -1;
    bool ready_ = false;
    std::thread thread_;
};

// The device path of an emulated machine of a product id text ("pid_0e18").
inline std::string MachineName(const std::string& productId, const std::string& serial,
                               const std::string& vendor = "1a2b") {
    return "usb#vid_" + vendor + "&" + productId + "#" + serial +
           "#{9d2e4c61-7a38-4b05-8e1f-c4a6b3d25f70}";
}

} // namespace fernwick::test
