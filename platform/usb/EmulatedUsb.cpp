// The emulated link: every Unix SEQPACKET socket in the folder whose name contains
// the interface class text (any case) is a present machine interface; its file
// name is the device path. Every transfer is one message.

#include "platform/os/Clock.h"
#include "platform/os/WideText.h"
#include "platform/usb/UsbLink.h"
#include "platform/usb/WaitingChannel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fernwick {

namespace {

class SocketChannel : public WaitingChannel {
public:
    explicit SocketChannel(int descriptor) : descriptor_(descriptor) {}
    ~SocketChannel() override { ::close(descriptor_); }

    bool WaitRealReady(bool forWriting, int64_t milliseconds) override {
        pollfd entry{descriptor_, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
        // poll takes an int; waits longer than that go round again, as do waits a
        // signal broke off.
        const auto now = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        const int64_t end = now() + milliseconds;
        for (;;) {
            const int64_t left = end - now();
            const int slice = static_cast<int>(left < 0 ? 0 : left > 1000000 ? 1000000 : left);
            const int ready = ::poll(&entry, 1, slice);
            if (ready > 0) {
                return true;
            }
            if ((ready < 0 && errno != EINTR) || left <= 0) {
                return false;
            }
        }
    }

private:
    bool SendNow(const uint8_t* data, size_t length, size_t& done) override {
        for (;;) {
            const ssize_t sent = ::send(descriptor_, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0) {
                done = static_cast<size_t>(sent);
                return true;
            }
            if (errno != EINTR) {
                return false;
            }
        }
    }

    // A message of 0 bytes means the machine went away: a failed read. A message
    // longer than the buffer is cut by the socket and counts as failed too.
    bool ReceiveNow(uint8_t* data, size_t length, size_t& done) override {
        for (;;) {
            const ssize_t got = ::recv(descriptor_, data, length, MSG_DONTWAIT | MSG_TRUNC);
            if (got > 0 && static_cast<size_t>(got) <= length) {
                done = static_cast<size_t>(got);
                return true;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
    }

    int descriptor_;
};

class EmulatedBackend : public UsbBackend {
public:
    explicit EmulatedBackend(std::string folder) : folder_(std::move(folder)) {}

    std::vector<std::string> EnumeratePaths() override {
        std::vector<std::string> paths;
        DIR* directory = ::opendir(folder_.c_str());
        if (directory == nullptr) {
            return paths;
        }
        const std::string interfaceClass = LowerAscii(kMachineInterfaceClass);
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            struct stat status {};
            if (LowerAscii(name).find(interfaceClass) == std::string::npos ||
                ::lstat((folder_ + "/" + name).c_str(), &status) != 0 ||
                !S_ISSOCK(status.st_mode)) {
                continue;
            }
            paths.push_back(name);
        }
        ::closedir(directory);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    std::unique_ptr<UsbChannel> Open(const std::string& path, UsbOpenStatus& status) override {
        status = UsbOpenStatus::Failed;
        if (path.empty() || path.find('/') != std::string::npos) {
            return nullptr;
        }
        // A socket address holds at most 107 bytes of path; a longer one is reached
        // through the folder's descriptor in /proc.
        int folderDescriptor = -1;
        std::string full = folder_ + "/" + path;
        sockaddr_un address{};
        if (full.size() >= sizeof address.sun_path) {
            folderDescriptor = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folderDescriptor < 0) {
                return nullptr;
            }
            full = "/proc/self/fd/" + std::to_string(folderDescriptor) + "/" + path;
        }
        const int descriptor = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        bool connected = false;
        if (descriptor >= 0 && full.size() < sizeof address.sun_path) {
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, full.c_str(), full.size() + 1);
            connected = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address),
                                  sizeof address) == 0;
            if (!connected && errno == EACCES) {
                status = UsbOpenStatus::NoPermission;
            }
        }
        if (folderDescriptor >= 0) {
            ::close(folderDescriptor);
        }
        if (!connected) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            return nullptr;
        }
        status = UsbOpenStatus::Opened;
        return std::make_unique<SocketChannel>(descriptor);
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
