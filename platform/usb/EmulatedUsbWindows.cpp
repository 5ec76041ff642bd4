// The emulated link on Windows. The emulator keeps, per machine, a marker file in
// the folder named as the machine's device path (the socket's name on Linux) and
// a message-mode named pipe whose name EmulatedPipeName gives:
//   \\.\pipe\fernwick-<hash of the folder's full path>-<device path>
// - A present interface is a marker file (a regular file holding exactly the
//   marker text) whose name contains the interface class text, any case; the order is the names
//   sorted byte-wise, and every search reads the folder afresh.
// - Opening is connecting to the pipe (CreateFileW, then message read mode); no
//   pipe instance (the machine is restarting or gone) is a failed open.
// - Every write is one message (one WriteFile), every read one message (one
//   ReadFile into a buffer larger than any message); a message longer than the
//   caller's buffer, or a broken pipe (the machine went away), is a failed read.
// - Waits go through the clock: a read stays pending on the pipe between waits,
//   so "ready to be read" is a zero-time look at it.
// - A restart removes the marker and closes every connection; the machine comes
//   back with a new marker and pipe.

#include "platform/os/Clock.h"
#include "platform/os/PathText.h"
#include "platform/os/WindowsWideText.h"
#include "platform/usb/EmulatedPipeName.h"
#include "platform/usb/UsbLink.h"
#include "platform/usb/WaitingChannel.h"

#include <algorithm>
#include <filesystem>
#include <vector>
#include <windows.h>

namespace fernwick {

namespace {

// Larger than any message of the link (4096-byte chunks, 64-byte replies).
constexpr DWORD kReadRoom = 8192;

class PipeChannel : public WaitingChannel {
public:
    explicit PipeChannel(HANDLE pipe) : pipe_(pipe) {
        read_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        write_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        buffer_.resize(kReadRoom);
    }
    ~PipeChannel() override {
        DWORD ignored = 0;
        if (reading_) {
            ::CancelIoEx(pipe_, &read_);
            ::GetOverlappedResult(pipe_, &read_, &ignored, TRUE);
        }
        if (writing_) {
            ::CancelIoEx(pipe_, &write_);
            ::GetOverlappedResult(pipe_, &write_, &ignored, TRUE);
        }
        ::CloseHandle(pipe_);
        ::CloseHandle(read_.hEvent);
        ::CloseHandle(write_.hEvent);
    }
    PipeChannel(const PipeChannel&) = delete;
    PipeChannel& operator=(const PipeChannel&) = delete;

    bool Usable() const { return read_.hEvent != nullptr && write_.hEvent != nullptr; }

    // Reading: a read is kept pending on the pipe until a message (or the pipe's
    // end) arrives. Writing: the pipe takes messages into its buffer at once; when
    // it is full, the last message stays pending and the pipe is not ready for
    // writing until the machine has taken it (as a full socket on Linux).
    bool WaitRealReady(bool forWriting, int64_t milliseconds) override {
        const DWORD wait = static_cast<DWORD>(std::clamp<int64_t>(milliseconds, 0, 0x7FFFFFFF));
        if (forWriting) {
            if (gone_ || !writing_) {
                return true;
            }
            if (::WaitForSingleObject(write_.hEvent, wait) != WAIT_OBJECT_0) {
                return false;
            }
            FinishWrite();
            return true;
        }
        if (gone_ || hasMessage_) {
            return true;
        }
        if (!reading_ && !StartRead()) {
            return true;
        }
        if (hasMessage_ || gone_) {
            return true;
        }
        if (::WaitForSingleObject(read_.hEvent, wait) != WAIT_OBJECT_0) {
            return false;
        }
        FinishRead();
        return true;
    }

private:
    // Starts the pending read; false when the pipe has ended.
    bool StartRead() {
        ::ResetEvent(read_.hEvent);
        DWORD got = 0;
        if (::ReadFile(pipe_, buffer_.data(), kReadRoom, &got, &read_)) {
            Received(got);
            return true;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_IO_PENDING) {
            reading_ = true;
            return true;
        }
        Failed(error);
        return !gone_;
    }

    void FinishRead() {
        reading_ = false;
        DWORD got = 0;
        if (::GetOverlappedResult(pipe_, &read_, &got, FALSE)) {
            Received(got);
        } else {
            Failed(::GetLastError());
        }
    }

    void Received(DWORD got) {
        // An empty message is the machine going away, as on Linux.
        hasMessage_ = got > 0;
        gone_ = got == 0;
        messageLength_ = got;
    }

    // A message too long for any of the link's (ERROR_MORE_DATA) breaks the link as
    // a broken pipe does: every read from now on fails.
    void Failed(DWORD) { gone_ = true; }

    // One message into the pipe, without waiting: a message the pipe cannot take
    // yet stays pending (its bytes kept here) and counts as sent; while it is
    // pending nothing more is sent.
    bool SendNow(const uint8_t* data, size_t length, size_t& done) override {
        if (writing_ && ::WaitForSingleObject(write_.hEvent, 0) == WAIT_OBJECT_0) {
            FinishWrite();
        }
        if (gone_ || writing_ || writeFailed_) {
            return false;
        }
        outgoing_.assign(data, data + length);
        ::ResetEvent(write_.hEvent);
        DWORD sent = 0;
        if (::WriteFile(pipe_, outgoing_.data(), static_cast<DWORD>(length), &sent, &write_)) {
            done = sent;
            return true;
        }
        if (::GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        writing_ = true;
        done = length;
        return true;
    }

    void FinishWrite() {
        writing_ = false;
        DWORD sent = 0;
        if (!::GetOverlappedResult(pipe_, &write_, &sent, FALSE)) {
            writeFailed_ = true; // the pipe broke under the pending message
        }
    }

    bool ReceiveNow(uint8_t* data, size_t length, size_t& done) override {
        if (!hasMessage_ && !gone_ && !reading_) {
            StartRead();
        }
        if (!hasMessage_ && reading_ && ::WaitForSingleObject(read_.hEvent, 0) == WAIT_OBJECT_0) {
            FinishRead();
        }
        if (!hasMessage_) {
            return false;
        }
        hasMessage_ = false;
        if (messageLength_ > length) {
            return false;
        }
        std::copy_n(buffer_.data(), messageLength_, data);
        done = messageLength_;
        return true;
    }

    HANDLE pipe_;
    OVERLAPPED read_{};
    OVERLAPPED write_{};
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> outgoing_; // the message being written
    bool reading_ = false;          // a read is pending on the pipe
    bool writing_ = false;          // a write is pending on the pipe
    bool writeFailed_ = false;
    bool hasMessage_ = false; // buffer_ holds a message not yet taken
    size_t messageLength_ = 0;
    bool gone_ = false; // the pipe has ended: every read fails
};

bool IsMarker(const std::filesystem::path& path) {
    const std::string expected = kEmulatedMachineMarker;
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    char content[64] = {};
    DWORD got = 0;
    const bool read = ::ReadFile(file, content, sizeof content, &got, nullptr) != 0;
    ::CloseHandle(file);
    return read && std::string(content, got) == expected;
}

class EmulatedBackend : public UsbBackend {
public:
    explicit EmulatedBackend(std::string folder) : folder_(std::move(folder)) {}

    std::vector<std::string> EnumeratePaths() override {
        std::vector<std::string> paths;
        const std::string interfaceClass = LowerAscii(kMachineInterfaceClass);
        std::error_code error;
        std::filesystem::directory_iterator entries(WindowsWide(folder_), error);
        for (; !error && entries != std::filesystem::directory_iterator();
             entries.increment(error)) {
            const std::string name = Utf8FromPath(entries->path().filename());
            if (LowerAscii(name).find(interfaceClass) == std::string::npos ||
                !IsMarker(entries->path())) {
                continue;
            }
            paths.push_back(name);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    std::unique_ptr<UsbChannel> Open(const std::string& path, UsbOpenStatus& status) override {
        status = UsbOpenStatus::Failed;
        if (path.empty() || path.find_first_of("/\\") != std::string::npos) {
            return nullptr;
        }
        const std::wstring pipeName = WindowsWide(EmulatedPipeName(folder_, path));
        HANDLE pipe = INVALID_HANDLE_VALUE;
        // Every instance busy: the emulator is between accepting a connection and
        // offering the next instance. That takes moments; a little patience covers it.
        for (int attempt = 0; attempt < 10; ++attempt) {
            pipe = ::CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
            if (pipe != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_PIPE_BUSY) {
                break;
            }
            ::WaitNamedPipeW(pipeName.c_str(), 100);
        }
        if (pipe == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_ACCESS_DENIED) {
                status = UsbOpenStatus::NoPermission;
            }
            return nullptr;
        }
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (!::SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) {
            ::CloseHandle(pipe);
            return nullptr;
        }
        auto channel = std::make_unique<PipeChannel>(pipe);
        if (!channel->Usable()) {
            return nullptr;
        }
        status = UsbOpenStatus::Opened;
        return channel;
    }

    const char* Name() const override { return "emulated"; }

private:
    std::string folder_;
};

} // namespace

std::unique_ptr<UsbBackend> CreateEmulatedUsbBackend(const std::string& folder) {
    return std::make_unique<EmulatedBackend>(folder);
}

} // namespace fernwick
