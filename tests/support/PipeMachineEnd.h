#pragma once

// Windows only: the machine's end of the emulated link for the tests' stand-in
// machines. While it lives, a marker file named as the device path is in the
// folder and the named pipe EmulatedPipeName gives has an instance waiting for the
// host. Connections are served one at a time; a host that opens a second handle
// meanwhile is connected and waits, as in a socket's backlog. Every wait ends when
// Stop is called, so a test's machine can always be taken down.

#include "platform/os/WideText.h"
#include "platform/usb/EmulatedPipeName.h"

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <windows.h>

namespace fernwick::test {

class PipeMachineEnd {
public:
    struct Connection {
        HANDLE pipe = INVALID_HANDLE_VALUE;
        HANDLE stop = nullptr; // the end's stop event, not owned
    };

    PipeMachineEnd(const std::string& folder, const std::string& name)
        : pipeName_(Wide(EmulatedPipeName(folder, name))),
          markerPath_((std::filesystem::path(Wide(folder)) / Wide(name)).wstring()),
          stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        waiting_ = NewInstance();
        const HANDLE marker = ::CreateFileW(markerPath_.c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (marker != INVALID_HANDLE_VALUE) {
            const DWORD length = static_cast<DWORD>(std::strlen(kEmulatedMachineMarker));
            DWORD written = 0;
            const bool marked =
                ::WriteFile(marker, kEmulatedMachineMarker, length, &written, nullptr) &&
                written == length;
            ::CloseHandle(marker);
            ready_ = marked && stop_ != nullptr && waiting_ != INVALID_HANDLE_VALUE;
        }
    }
    ~PipeMachineEnd() {
        Stop();
        if (waiting_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(waiting_);
        }
        ::DeleteFileW(markerPath_.c_str());
        ::CloseHandle(stop_);
    }
    PipeMachineEnd(const PipeMachineEnd&) = delete;
    PipeMachineEnd& operator=(const PipeMachineEnd&) = delete;

    bool Ready() const { return ready_; }
    void Stop() { ::SetEvent(stop_); }

    // The next host connection (a new instance then waits for the one after), or
    // none once stopped.
    Connection* Accept() {
        if (waiting_ == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        OVERLAPPED connect{};
        connect.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool connected = false;
        for (;;) {
            ::ResetEvent(connect.hEvent);
            connected = ::ConnectNamedPipe(waiting_, &connect) != 0;
            const DWORD error = connected ? ERROR_SUCCESS : ::GetLastError();
            if (connected) {
                break;
            }
            if (error == ERROR_PIPE_CONNECTED) {
                connected = true;
            } else if (error == ERROR_IO_PENDING) {
                connected = Finish(waiting_, connect, stop_);
            } else if (error == ERROR_NO_DATA && ::WaitForSingleObject(stop_, 0) == WAIT_TIMEOUT) {
                // A host came and went before it was served: wait for the next one.
                ::DisconnectNamedPipe(waiting_);
                continue;
            }
            break;
        }
        ::CloseHandle(connect.hEvent);
        if (!connected) {
            return nullptr;
        }
        auto* connection = new Connection{waiting_, stop_};
        waiting_ = NewInstance();
        return connection;
    }

    void Close(Connection* connection) {
        ::CloseHandle(connection->pipe);
        delete connection;
    }

    // One message, or nothing when the host has gone or the end was stopped.
    static std::string Receive(Connection* connection) {
        char buffer[8192];
        OVERLAPPED read{};
        read.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD got = 0;
        bool done = ::ReadFile(connection->pipe, buffer, sizeof buffer, nullptr, &read) != 0;
        if (done) {
            done = ::GetOverlappedResult(connection->pipe, &read, &got, FALSE) != 0;
        } else if (::GetLastError() == ERROR_IO_PENDING) {
            done = Finish(connection->pipe, read, connection->stop) &&
                   ::GetOverlappedResult(connection->pipe, &read, &got, FALSE);
        }
        ::CloseHandle(read.hEvent);
        return done ? std::string(buffer, got) : std::string();
    }

    static void Send(Connection* connection, const std::string& message) {
        OVERLAPPED write{};
        write.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // A write done at once may leave the event unset: only a pending one is waited for.
        if (!::WriteFile(connection->pipe, message.data(), static_cast<DWORD>(message.size()),
                         nullptr, &write) &&
            ::GetLastError() == ERROR_IO_PENDING) {
            Finish(connection->pipe, write, connection->stop);
        }
        ::CloseHandle(write.hEvent);
    }

private:
    static std::wstring Wide(const std::string& utf8) {
        const WideString wide = WideFromUtf8(utf8);
        return std::wstring(wide.begin(), wide.end());
    }

    HANDLE NewInstance() const {
        return ::CreateNamedPipeW(pipeName_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                  PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT |
                                      PIPE_REJECT_REMOTE_CLIENTS,
                                  PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr);
    }

    // Waits for an overlapped operation to end or the stop event; a stopped wait
    // cancels the operation. True when the operation succeeded.
    static bool Finish(HANDLE pipe, OVERLAPPED& operation, HANDLE stop) {
        const HANDLE events[] = {operation.hEvent, stop};
        if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
            ::CancelIoEx(pipe, &operation);
        }
        DWORD ignored = 0;
        return ::GetOverlappedResult(pipe, &operation, &ignored, TRUE) != 0;
    }

    std::wstring pipeName_;
    std::wstring markerPath_;
    HANDLE stop_;
    HANDLE waiting_ = INVALID_HANDLE_VALUE;
    bool ready_ = false;
};

} // namespace fernwick::test
