// The emulated machine's side of the link on Windows: while it listens, a marker
// file in the folder named as the machine's device path, and a message-mode named
// pipe (its name from EmulatedPipeName) with one instance always waiting for the
// next host handle. One loop waits on the waiting instance, every connection's
// pending read and a wake-up event together, as the Linux side polls its sockets.
// A connection is ended by closing the emulator's end: the host still reads what
// was sent (the activation's answer before a restart), then sees the pipe broken.

#include "platform/os/WindowsWideText.h"
#include "platform/usb/EmulatedPipeName.h"
#include "tools/sim/EmulatorConnection.h"

#include <cstring>
#include <filesystem>
#include <windows.h>

namespace fernwick {

namespace {

// Larger than any message of the link (4096-byte chunks, 64-byte commands).
constexpr DWORD kReadRoom = 8192;
constexpr DWORD kPipeBuffer = 65536;
// A message the host does not take in this long is dropped.
constexpr DWORD kWriteWaitMilliseconds = 1000;
// WaitForMultipleObjects takes at most 64 handles: the wake-up event, the waiting
// instance and this many connections.
constexpr size_t kMostConnectionsWaitedFor = 62;

} // namespace

struct MachineEmulator::Pipes {
    HANDLE wake = nullptr;
    HANDLE waiting = INVALID_HANDLE_VALUE; // the instance waiting for a host
    OVERLAPPED connect{};
    bool listening = false;
    bool connectPending = false; // the wait for a host is in progress
    std::wstring pipeName;
    std::wstring markerPath;
};

struct MachineEmulator::Connection::Pipe {
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED read{};
    OVERLAPPED write{};
    uint8_t buffer[kReadRoom];
    bool gone = false;    // ended by the emulator or the host: closed at the next round
    bool pending = false; // the read is in progress (only then may it be waited for)

    // Starts the pending read; its event is set when it completes, at once or later
    // (set here for a read that completed at once: not every system sets it then).
    void StartRead() {
        ::ResetEvent(read.hEvent);
        pending = false;
        if (::ReadFile(handle, buffer, kReadRoom, nullptr, &read)) {
            ::SetEvent(read.hEvent);
        } else if (::GetLastError() == ERROR_IO_PENDING) {
            pending = true;
        } else {
            gone = true;
        }
    }
    void Close() {
        if (handle != INVALID_HANDLE_VALUE) {
            if (pending) {
                ::CancelIoEx(handle, &read);
                DWORD ignored = 0;
                ::GetOverlappedResult(handle, &read, &ignored, TRUE);
                pending = false;
            }
            ::CloseHandle(handle);
            handle = INVALID_HANDLE_VALUE;
        }
        gone = true;
    }
    ~Pipe() {
        Close();
        ::CloseHandle(read.hEvent);
        ::CloseHandle(write.hEvent);
    }
};

bool MachineEmulator::Start() {
    pipes_ = new Pipes;
    pipes_->wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pipes_->connect.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pipes_->pipeName = WindowsWide(EmulatedPipeName(folder_, SocketName()));
    pipes_->markerPath = (std::filesystem::path(WindowsWide(folder_)) /
                          std::filesystem::path(WindowsWide(SocketName())))
                             .wstring();
    if (pipes_->wake == nullptr || pipes_->connect.hEvent == nullptr || !Listen()) {
        Stop();
        return false;
    }
    // A machine switched on later: the folder is known to work; the machine
    // appears when its time has come, as after a restart.
    if (settings_.appearAfterMilliseconds > 0) {
        Unlisten();
        restartAt_ = NowMilliseconds() + settings_.appearAfterMilliseconds;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void MachineEmulator::Stop() {
    if (pipes_ == nullptr) {
        return;
    }
    if (thread_.joinable()) {
        stopping_ = true;
        ::SetEvent(pipes_->wake);
        thread_.join();
    }
    Unlisten();
    for (Connection* connection : connections_) {
        delete connection->pipe;
        delete connection;
    }
    connections_.clear();
    if (pipes_->wake != nullptr) {
        ::CloseHandle(pipes_->wake);
    }
    if (pipes_->connect.hEvent != nullptr) {
        ::CloseHandle(pipes_->connect.hEvent);
    }
    delete pipes_;
    pipes_ = nullptr;
}

// A new instance of the pipe, waiting for the next host handle.
bool MachineEmulator::StartPipe() {
    pipes_->waiting = ::CreateNamedPipeW(
        pipes_->pipeName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, nullptr);
    if (pipes_->waiting == INVALID_HANDLE_VALUE) {
        return false;
    }
    pipes_->connectPending = false;
    for (;;) {
        ::ResetEvent(pipes_->connect.hEvent);
        if (::ConnectNamedPipe(pipes_->waiting, &pipes_->connect)) {
            ::SetEvent(pipes_->connect.hEvent); // a host is there already
            return true;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_IO_PENDING) {
            pipes_->connectPending = true;
            return true;
        }
        if (error == ERROR_PIPE_CONNECTED) {
            ::SetEvent(pipes_->connect.hEvent); // a host came before the wait began
            return true;
        }
        if (error != ERROR_NO_DATA) {
            ::CloseHandle(pipes_->waiting);
            pipes_->waiting = INVALID_HANDLE_VALUE;
            return false;
        }
        // A host came and went before the wait began: wait for the next one.
        ::DisconnectNamedPipe(pipes_->waiting);
    }
}

// The pipe first, then the marker: a host that finds the marker can connect.
bool MachineEmulator::Listen() {
    if (!StartPipe()) {
        return false;
    }
    const HANDLE marker = ::CreateFileW(pipes_->markerPath.c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD length = static_cast<DWORD>(std::strlen(kEmulatedMachineMarker));
    DWORD written = 0;
    const bool marked = marker != INVALID_HANDLE_VALUE &&
                        ::WriteFile(marker, kEmulatedMachineMarker, length, &written, nullptr) &&
                        written == length;
    if (marker != INVALID_HANDLE_VALUE) {
        ::CloseHandle(marker);
    }
    if (!marked) {
        ::DeleteFileW(pipes_->markerPath.c_str());
        CancelConnect();
        ::CloseHandle(pipes_->waiting);
        pipes_->waiting = INVALID_HANDLE_VALUE;
        return false;
    }
    pipes_->listening = true;
    return true;
}

void MachineEmulator::Unlisten() {
    if (!Listening()) {
        return;
    }
    ::DeleteFileW(pipes_->markerPath.c_str());
    if (pipes_->waiting != INVALID_HANDLE_VALUE) {
        CancelConnect();
        ::CloseHandle(pipes_->waiting);
        pipes_->waiting = INVALID_HANDLE_VALUE;
    }
    pipes_->listening = false;
}

// Ends the wait for a host on the waiting instance (a wait that ended already is
// not waited for: its state may say nothing).
void MachineEmulator::CancelConnect() {
    if (pipes_->connectPending) {
        ::CancelIoEx(pipes_->waiting, &pipes_->connect);
        DWORD ignored = 0;
        ::GetOverlappedResult(pipes_->waiting, &pipes_->connect, &ignored, TRUE);
        pipes_->connectPending = false;
    }
}

bool MachineEmulator::Listening() const {
    return pipes_ != nullptr && pipes_->listening;
}

void MachineEmulator::Run() {
    while (!stopping_) {
        std::vector<HANDLE> events{pipes_->wake};
        if (Listening()) {
            events.push_back(pipes_->connect.hEvent);
        }
        // The connections waited for are the first ones of the list (new ones wait
        // a round); one that has ended is closed at once.
        std::vector<Connection*> waited;
        int timeout = NextDueTimeout();
        for (Connection* connection : connections_) {
            if (waited.size() == kMostConnectionsWaitedFor) {
                break;
            }
            waited.push_back(connection);
            if (connection->pipe->gone) {
                timeout = 0;
            } else {
                events.push_back(connection->pipe->read.hEvent);
            }
        }
        ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                                 timeout < 0 ? INFINITE : static_cast<DWORD>(timeout));
        if (stopping_) {
            break;
        }
        if (restartAt_ >= 0 && NowMilliseconds() >= restartAt_) {
            restartAt_ = -1;
            Listen();
        }
        SendDueMessages();
        if (Listening() && ::WaitForSingleObject(pipes_->connect.hEvent, 0) == WAIT_OBJECT_0) {
            AcceptPipe();
        }
        CloseConnections(ReadPipes(waited));
    }
}

// The waiting instance has a host: it becomes a connection, and a new instance
// waits. When none can be made the machine stops listening (it disappears).
void MachineEmulator::AcceptPipe() {
    DWORD ignored = 0;
    const bool connected =
        !pipes_->connectPending ||
        ::GetOverlappedResult(pipes_->waiting, &pipes_->connect, &ignored, FALSE);
    pipes_->connectPending = false;
    if (connected) {
        auto* connection = new Connection;
        connection->pipe = new Connection::Pipe;
        connection->pipe->handle = pipes_->waiting;
        connection->pipe->read.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        connection->pipe->write.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (connection->pipe->read.hEvent == nullptr || connection->pipe->write.hEvent == nullptr) {
            connection->pipe->Close();
        } else {
            connection->pipe->StartRead();
        }
        connections_.push_back(connection);
    } else {
        ::CloseHandle(pipes_->waiting); // the host left before it was served
    }
    pipes_->waiting = INVALID_HANDLE_VALUE;
    if (!StartPipe()) {
        ::DeleteFileW(pipes_->markerPath.c_str());
        pipes_->listening = false;
    }
}

// Reads and handles what the waited-for connections sent; returns those that
// have ended.
std::vector<MachineEmulator::Connection*>
MachineEmulator::ReadPipes(const std::vector<Connection*>& waited) {
    std::vector<Connection*> closed;
    for (Connection* connection : waited) {
        Connection::Pipe& pipe = *connection->pipe;
        if (pipe.gone) {
            closed.push_back(connection);
            continue;
        }
        if (::WaitForSingleObject(pipe.read.hEvent, 0) != WAIT_OBJECT_0) {
            continue;
        }
        DWORD got = 0;
        pipe.pending = false;
        // A message longer than any of the link's, or an empty one, ends it too.
        if (!::GetOverlappedResult(pipe.handle, &pipe.read, &got, FALSE) || got == 0) {
            pipe.Close();
            closed.push_back(connection);
            continue;
        }
        const std::string message(reinterpret_cast<const char*>(pipe.buffer), got);
        pipe.StartRead();
        Handle(*connection, message);
        if (!Listening()) {
            break; // restarted or gone: every connection is being shut down
        }
    }
    return closed;
}

void MachineEmulator::CloseConnections(const std::vector<Connection*>& closed) {
    for (Connection* connection : closed) {
        for (auto it = connections_.begin(); it != connections_.end(); ++it) {
            if (*it == connection) {
                delete connection->pipe;
                delete connection;
                connections_.erase(it);
                break;
            }
        }
    }
}

void MachineEmulator::Send(Connection& connection, const std::string& message) {
    Connection::Pipe& pipe = *connection.pipe;
    if (pipe.gone) {
        return;
    }
    ::ResetEvent(pipe.write.hEvent);
    if (::WriteFile(pipe.handle, message.data(), static_cast<DWORD>(message.size()), nullptr,
                    &pipe.write) ||
        ::GetLastError() != ERROR_IO_PENDING) {
        return; // taken at once, or the pipe has ended
    }
    if (::WaitForSingleObject(pipe.write.hEvent, kWriteWaitMilliseconds) != WAIT_OBJECT_0) {
        ::CancelIoEx(pipe.handle, &pipe.write);
    }
    DWORD sent = 0;
    ::GetOverlappedResult(pipe.handle, &pipe.write, &sent, TRUE);
}

void MachineEmulator::Disconnect(Connection& connection) {
    connection.pipe->Close();
}

} // namespace fernwick
