#pragma once

// A stand-in for one emulated machine: a listening end of the emulated link in a
// test's folder (a socket on Linux, a marker file and a named pipe on Windows),
// whose accepted connections are handed to a script run on a thread of its own.
// The script talks raw messages, so tests can play exact bytes and faults
// (silence, hang-ups, wrong replies).

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "tests/support/PipeMachineEnd.h"
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace fernwick::test {

#ifdef _WIN32

class ScriptedMachine {
public:
    using Connection = PipeMachineEnd::Connection*;
    using Script = std::function<void(Connection connection)>;

    // `name` is the marker's file name, the machine's device path.
    ScriptedMachine(const std::string& folder, const std::string& name, Script script)
        : end_(folder, name) {
        ready_ = end_.Ready();
        if (ready_ && script) {
            thread_ = std::thread([this, script] {
                if (Connection connection = end_.Accept()) {
                    script(connection);
                    end_.Close(connection);
                }
            });
        }
    }
    ~ScriptedMachine() {
        end_.Stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    ScriptedMachine(const ScriptedMachine&) = delete;
    ScriptedMachine& operator=(const ScriptedMachine&) = delete;

    bool Ready() const { return ready_; }

    static std::string Receive(Connection connection) {
        return PipeMachineEnd::Receive(connection);
    }
    static void Send(Connection connection, const std::string& message) {
        PipeMachineEnd::Send(connection, message);
    }

private:
    PipeMachineEnd end_;
    bool ready_ = false;
    std::thread thread_;
};

#else

class ScriptedMachine {
public:
    using Connection = int;
    using Script = std::function<void(Connection connection)>;

    // `name` is the socket's file name, the machine's device path.
    ScriptedMachine(const std::string& folder, const std::string& name, Script script)
        : path_(folder + "/" + name) {
        listener_ = Listen(path_);
        ready_ = listener_ >= 0;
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

    // A listening socket of the emulated link at `path`, or -1.
    static int Listen(const std::string& path) {
        const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ::unlink(path.c_str());
        if (listener >= 0 &&
            ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 8) == 0) {
            return listener;
        }
        if (listener >= 0) {
            ::close(listener);
        }
        return -1;
    }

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

#endif

// The device path of an emulated machine of a product id text ("pid_0e18").
inline std::string MachineName(const std::string& productId, const std::string& serial,
                               const std::string& vendor = "1a2b") {
    return "usb#vid_" + vendor + "&" + productId + "#" + serial +
           "#{9d2e4c61-7a38-4b05-8e1f-c4a6b3d25f70}";
}

} // namespace fernwick::test

namespace fernwick::test {

// A machine that answers every message it receives through `respond`, over any
// number of connections one after the other (the host closes and reopens its
// handle while it scans). Returning no replies leaves the message unanswered; a
// reply of "HANGUP" closes the connection instead.
#ifdef _WIN32

class RespondingMachine {
public:
    using Respond = std::function<std::vector<std::string>(const std::string& message)>;

    RespondingMachine(const std::string& folder, const std::string& name, Respond respond)
        : respond_(std::move(respond)), end_(folder, name) {
        if (end_.Ready()) {
            thread_ = std::thread([this] { Serve(); });
        }
    }
    ~RespondingMachine() {
        end_.Stop(); // wakes the server wherever it waits
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    void Serve() {
        while (PipeMachineEnd::Connection* connection = end_.Accept()) {
            for (std::string message; !(message = PipeMachineEnd::Receive(connection)).empty();) {
                bool hungUp = false;
                for (const std::string& reply : respond_(message)) {
                    if (reply == "HANGUP") {
                        hungUp = true;
                        break;
                    }
                    PipeMachineEnd::Send(connection, reply);
                }
                if (hungUp) {
                    break;
                }
            }
            end_.Close(connection);
        }
    }

    Respond respond_;
    PipeMachineEnd end_;
    std::thread thread_;
};

#else

class RespondingMachine {
public:
    using Respond = std::function<std::vector<std::string>(const std::string& message)>;

    RespondingMachine(const std::string& folder, const std::string& name, Respond respond)
        : respond_(std::move(respond)), path_(folder + "/" + name) {
        listener_ = ScriptedMachine::Listen(path_);
        if (listener_ >= 0) {
            thread_ = std::thread([this] { Serve(); });
        }
    }
    ~RespondingMachine() {
        // Wake the server wherever it waits: on the listener or on a connection the
        // host still holds. Under the lock, so that a connection accepted just now
        // is either shut down here or never served.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            ::shutdown(listener_, SHUT_RDWR);
            if (connection_ >= 0) {
                ::shutdown(connection_, SHUT_RDWR);
            }
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
        ::unlink(path_.c_str());
    }

private:
    void Serve() {
        for (;;) {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) {
                return;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_) {
                    ::close(connection);
                    return;
                }
                connection_ = connection;
            }
            for (std::string message; !(message = ScriptedMachine::Receive(connection)).empty();) {
                bool hungUp = false;
                for (const std::string& reply : respond_(message)) {
                    if (reply == "HANGUP") {
                        hungUp = true;
                        break;
                    }
                    ScriptedMachine::Send(connection, reply);
                }
                if (hungUp) {
                    break;
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                connection_ = -1;
            }
            ::close(connection);
        }
    }

    Respond respond_;
    std::mutex mutex_;
    bool stopping_ = false;
    int connection_ = -1; // the connection being served, -1 between connections
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
};

#endif

// A 64-byte reply: a status byte, then `data`, then zeros.
inline std::string Reply(uint8_t status, const std::string& data = {}) {
    std::string reply(64, '\0');
    reply[0] = static_cast<char>(status);
    reply.replace(1, data.size(), data);
    return reply;
}

} // namespace fernwick::test
