// The emulated machine's side of the link on Linux: a listening Unix SEQPACKET
// socket in the folder, one connection per host handle, and a loop that polls them
// all together with a wake-up pipe.

#include "tools/sim/EmulatorConnection.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fernwick {

bool MachineEmulator::Start() {
    if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0 || !Listen()) {
        return false;
    }
    // A machine switched on later: the folder is known to work; the socket
    // appears when its time has come, as after a restart.
    if (settings_.appearAfterMilliseconds > 0) {
        Unlisten();
        restartAt_ = NowMilliseconds() + settings_.appearAfterMilliseconds;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void MachineEmulator::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    stopping_ = true;
    (void)!::write(wakePipe_[1], "x", 1);
    thread_.join();
    Unlisten();
    for (Connection* connection : connections_) {
        ::close(connection->descriptor);
        delete connection;
    }
    connections_.clear();
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

bool MachineEmulator::Listen() {
    const std::string path = folder_ + "/" + SocketName();
    ::unlink(path.c_str());
    // The socket is bound under a name the host does not look for and renamed into
    // place once it listens: a host that finds the socket file between bind() and
    // listen() would have its connection refused, and a busy machine widens that gap.
    const std::string bindingName = ".binding-" + settings_.serial;
    const std::string bindingPath = folder_ + "/" + bindingName;
    ::unlink(bindingPath.c_str());
    // A socket address holds at most 107 bytes of path; a longer one is reached
    // through the folder's descriptor in /proc.
    int folderDescriptor = -1;
    std::string bindPath = bindingPath;
    sockaddr_un address{};
    if (bindPath.size() >= sizeof address.sun_path) {
        folderDescriptor = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        bindPath = "/proc/self/fd/" + std::to_string(folderDescriptor) + "/" + bindingName;
    }
    listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    bool listening = false;
    if (listener_ >= 0 && bindPath.size() < sizeof address.sun_path) {
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, bindPath.c_str(), bindPath.size() + 1);
        listening =
            ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 16) == 0 && ::rename(bindingPath.c_str(), path.c_str()) == 0;
    }
    if (folderDescriptor >= 0) {
        ::close(folderDescriptor);
    }
    if (!listening) {
        if (listener_ >= 0) {
            ::close(listener_);
        }
        listener_ = -1;
        ::unlink(bindingPath.c_str());
    }
    return listening;
}

void MachineEmulator::Unlisten() {
    if (listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
        ::unlink((folder_ + "/" + SocketName()).c_str());
    }
}

void MachineEmulator::Run() {
    while (!stopping_) {
        std::vector<pollfd> entries;
        const int timeout = PollEntries(entries);
        ::poll(entries.data(), entries.size(), timeout);
        if (stopping_) {
            break;
        }
        if (restartAt_ >= 0 && NowMilliseconds() >= restartAt_) {
            restartAt_ = -1;
            Listen();
        }
        SendDueMessages();
        size_t index = 1;
        if (listener_ >= 0 && index < entries.size() && entries[index].fd == listener_) {
            if (entries[index].revents & POLLIN) {
                Accept();
            }
            ++index;
        }
        CloseConnections(ReadConnections(entries, index));
    }
}

// The descriptors to wait on (the wake pipe, the listener while there is one,
// every connection) and how long to wait for (-1: until one of them is ready).
int MachineEmulator::PollEntries(std::vector<pollfd>& entries) const {
    entries.push_back({wakePipe_[0], POLLIN, 0});
    if (listener_ >= 0) {
        entries.push_back({listener_, POLLIN, 0});
    }
    for (const Connection* connection : connections_) {
        entries.push_back({connection->descriptor, POLLIN, 0});
    }
    return NextDueTimeout();
}

void MachineEmulator::Accept() {
    const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0) {
        connections_.push_back(new Connection{accepted, {}, -1});
    }
}

// Reads and handles what the polled connections (entries from `index` on) sent;
// returns the connections their peers closed.
std::vector<MachineEmulator::Connection*>
MachineEmulator::ReadConnections(const std::vector<pollfd>& entries, size_t index) {
    // The connections polled are the first ones of the list (new ones wait a round).
    std::vector<Connection*> closed;
    for (; index < entries.size(); ++index) {
        if (!(entries[index].revents & (POLLIN | POLLHUP | POLLERR))) {
            continue;
        }
        Connection* connection = nullptr;
        for (Connection* candidate : connections_) {
            if (candidate->descriptor == entries[index].fd) {
                connection = candidate;
            }
        }
        if (connection == nullptr) {
            continue;
        }
        uint8_t buffer[8192];
        const ssize_t got = ::recv(connection->descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            closed.push_back(connection);
            continue;
        }
        if (got > 0) {
            Handle(*connection,
                   std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(got)));
        }
        if (listener_ < 0) {
            break; // restarted or gone: every connection is being shut down
        }
    }
    return closed;
}

void MachineEmulator::CloseConnections(const std::vector<Connection*>& closed) {
    for (Connection* connection : closed) {
        for (auto it = connections_.begin(); it != connections_.end(); ++it) {
            if (*it == connection) {
                ::close(connection->descriptor);
                delete connection;
                connections_.erase(it);
                break;
            }
        }
    }
}

bool MachineEmulator::Listening() const {
    return listener_ >= 0;
}

void MachineEmulator::Send(Connection& connection, const std::string& message) {
    (void)!::send(connection.descriptor, message.data(), message.size(), MSG_NOSIGNAL);
}

void MachineEmulator::Disconnect(Connection& connection) {
    ::shutdown(connection.descriptor, SHUT_RDWR);
}

} // namespace fernwick
