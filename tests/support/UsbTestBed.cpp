/*
 * Puts emulated USB devices into a umockdev test bed and relays their bulk URBs to machines over
 * Unix sockets. A test's call goes through Run to a GLib loop thread that changes the bus, while
 * HandleIoctl answers ioctls on umockdev's thread; bedLock keeps the two apart. A submitted URB
 * waits in a queue of its client, moves to `done` with its status set, and leaves the bed when it
 * is reaped. Messages of a machine wait in an inbox until MatchIn pairs them with IN URBs. A
 * closed connection leads through Leave and WatchForReturn back to Appear, under a new device
 * number.
 */
#include "tests/support/UsbTestBed.h"

#include <umockdev.h>

#include <glib-unix.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <linux/types.h>
#include <linux/usbdevice_fs.h>
#include <map>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fernwick::test {

namespace {

// Steady clock, so a change of the wall time cannot shorten or stretch a delay. The value is
// compared only with a URB's readyAt.
int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The device descriptor followed by the configuration, as in the sysfs `descriptors` file.
// Two-byte fields are little-endian, hence low before high: vendor 0x1a2b is written 0x2b, 0x1a.
// The configuration's total length has to follow any change of the list below: 9 + 9 + 7 + 7 = 32.
std::vector<uint8_t> MachineDescriptors(uint16_t vendor, uint16_t product, uint8_t interfaceClass) {
    const auto low = [](uint16_t value) { return static_cast<uint8_t>(value & 0xFF); };
    const auto high = [](uint16_t value) { return static_cast<uint8_t>(value >> 8); };
    return {// device: USB 2.0, 64-byte control packets, one configuration
            18, 1, 0x00, 0x02, 0, 0, 0, 64, low(vendor), high(vendor), low(product), high(product),
            0x00, 0x01, 0, 0, 0, 1,
            // configuration 1: one interface
            9, 2, 32, 0, 1, 1, 0, 0x80, 50,
            // interface 0: two endpoints
            9, 4, 0, 0, 2, interfaceClass, 0, 0, 0,
            // bulk OUT 0x01 and bulk IN 0x81, 512-byte packets
            7, 5, 0x01, 0x02, 0x00, 0x02, 0, 7, 5, 0x81, 0x02, 0x00, 0x02, 0};
}

// A device descriptor of class 9 (hub) and a configuration of 9 + 9 + 7 = 25 bytes with one
// interrupt endpoint. The hubs between the root and a device use the same bytes.
std::vector<uint8_t> RootHubDescriptors() {
    return {18, 1, 0x00, 0x02, 9, 0,  1, 64, 0x6b, 0x1d, 0x02, 0x00, 0x00, 0x06, 3,
            2,  1, 1,    9,    2, 25, 0, 1,  1,    0,    0xe0, 0,    9,    4,    0,
            0,  1, 9,    0,    0, 0,  7, 5,  0x81, 0x03, 4,    0,    12};
}

// A completed URB waiting to be reaped.
struct Completed {
    // Carries the reference taken at submission; whoever takes the entry out of `done` must drop
    // it.
    UMockdevIoctlData* urb;
    // In NowMilliseconds time; 0 lies in the past, so the URB can be reaped at once.
    int64_t readyAt;
};

// One open file of a device node: its own connection to the emulated machine.
struct Client {
    // -1 when the machine could not be reached or the connection is closed. Submits then fail with
    // ENODEV, except IN URBs while the inbox still holds messages.
    int socket = -1;
    // The bed holds a reference of its own beside the context's, so whoever ends the watch must
    // also unref it and set this to null.
    GSource* watch = nullptr;
    // A URB sits in only one of pendingIn, taken and done at a time and moves between them with
    // its one reference.
    std::deque<UMockdevIoctlData*> pendingIn; // IN URBs waiting for data
    std::deque<UMockdevIoctlData*> taken;     // URBs that will never complete
    std::deque<Completed> done;
    std::deque<std::string> inbox; // messages of the machine not yet read
    // Set by the stallNextIn fault and reset by USBDEVFS_CLEAR_HALT; in between, messages and IN
    // URBs pile up unmatched.
    bool stalled = false;
    bool hungUp = false; // the machine closed the connection after its last messages
};

} // namespace

struct UsbTestBed::Impl {
    // One appearance of a device on the bus; a restart makes a new one.
    struct Appearance {
        Impl* bed = nullptr;
        int device = 0;
        std::string syspath;
        std::string devnode;
        UMockdevIoctlBase* handler = nullptr;
        // Goes false once and never back: a returning device gets a fresh Appearance.
        bool present = true;
        std::map<UMockdevIoctlClient*, Client> clients;
    };
    struct Device {
        std::string port;
        std::string socketPath;
        uint16_t vendor = 0;
        uint16_t product = 0;
        uint8_t interfaceClass = 0xFF;
        bool removed = false; // taken off the bus by the test: it does not come back
        bool restricted = false;
        UsbFaults faults;
        std::vector<std::string> requests;
        // Null while the device is off the bus; otherwise points to an entry of `appearances`,
        // which owns it.
        Appearance* current = nullptr;
    };

    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    UMockdevTestbed* testbed = nullptr;
    std::string root;
    std::string rootHub;
    int nextDevnum = 2;
    // umockdev answers the ioctls on a thread of its own; the bed's thread watches
    // the machines' connections and changes the bus. `bedLock` guards everything
    // both touch; `mutex` guards devices' faults and requests, which tests set and
    // read from their threads.
    std::recursive_mutex bedLock;
    // Where both locks are needed, this one is taken second. Taking bedLock while holding it could
    // deadlock with an ioctl that records a request.
    mutable std::mutex mutex;
    // Grows under both locks, so either one is enough to index it. Entries are not erased, so the
    // index that AddMachine returned stays valid after a removal.
    std::vector<std::unique_ptr<Device>> devices;
    // Entries stay until the bed is destroyed, because the handlers' signals and the socket
    // watches keep raw pointers to them.
    std::vector<std::unique_ptr<Appearance>> appearances;
    std::map<std::string, std::string> hubs; // port -> sysfs path

    // Runs `work` on the test bed's thread and waits for it.
    void Run(const std::function<void()>& work) {
        std::promise<void> finished;
        // The pointers lead into the caller's frame, which lives on because Run waits for
        // `finished`.
        struct Call {
            Impl* bed;
            const std::function<void()>* work;
            std::promise<void>* finished;
        } pending{this, &work, &finished};
        // From another thread this queues the call for the bed's loop. On the bed's own thread
        // GLib calls the function directly, and the wait below finds the promise already set.
        g_main_context_invoke(
            context,
            [](gpointer data) -> gboolean {
                auto* call = static_cast<Call*>(data);
                {
                    std::lock_guard lock(call->bed->bedLock);
                    (*call->work)();
                }
                call->finished->set_value();
                return G_SOURCE_REMOVE;
            },
            &pending);
        finished.get_future().wait();
    }

    void Record(int device, std::string request) {
        std::lock_guard guard(mutex);
        devices[device]->requests.push_back(std::move(request));
    }
    UsbFaults Faults(int device) {
        std::lock_guard guard(mutex);
        return devices[device]->faults;
    }
    void ClearFault(int device, bool stall, bool shortRead) {
        std::lock_guard guard(mutex);
        // Only the fault that was used up is reset; stopReaping and the delay last until SetFaults
        // replaces them.
        if (stall) {
            devices[device]->faults.stallNextIn = false;
        }
        if (shortRead) {
            devices[device]->faults.shortNextIn = -1;
        }
    }

    // On the bed's thread: puts the device on the bus under a new device number.
    void Appear(int index) {
        Device& device = *devices[index];
        // Numbers are not used twice, so each return of a device has a node of its own. The number
        // is taken before the parent hub is made: a first machine at "4.1" gets 2 and its hub 3.
        const int devnum = nextDevnum++;
        char number[8];
        std::snprintf(number, sizeof number, "%03d", devnum);
        const std::string devnode = std::string("/dev/bus/usb/001/") + number;
        auto appearance = std::make_unique<Appearance>();
        appearance->bed = this;
        appearance->device = index;
        appearance->devnode = devnode;
        // A port behind a hub ("4.1") hangs below the hub's own device ("1-4").
        const size_t dot = device.port.rfind('.');
        // Only the last part is cut off: "4.1.2" asks for Hub("4.1"), which in turn asks for
        // Hub("4").
        const std::string parent =
            dot == std::string::npos ? rootHub : Hub(device.port.substr(0, dot));
        // Attributes come first as pairs of name and value, then a null, then the uevent
        // properties and a second null. The padded number belongs to the properties: 5 gives
        // devnum "5" but DEVNUM "005".
        gchar* syspath = umockdev_testbed_add_device(
            testbed, "usb", ("1-" + device.port).c_str(), parent.c_str(), "busnum", "1", "devnum",
            std::to_string(devnum).c_str(), "speed", "480", "bConfigurationValue", "1", nullptr,
            "DEVNAME", devnode.c_str(), "DEVTYPE", "usb_device", "BUSNUM", "001", "DEVNUM", number,
            nullptr);
        appearance->syspath = syspath;
        g_free(syspath);
        std::vector<uint8_t> descriptors =
            MachineDescriptors(device.vendor, device.product, device.interfaceClass);
        umockdev_testbed_set_attribute_binary(testbed, appearance->syspath.c_str(), "descriptors",
                                              descriptors.data(),
                                              static_cast<int>(descriptors.size()));
        const std::string node = root + devnode;
        std::filesystem::create_directories(std::filesystem::path(node).parent_path());
        ::close(::creat(node.c_str(), 0600));
        appearance->handler = umockdev_ioctl_base_new();
        // The raw pointer given to the handlers stays good after the move into `appearances`,
        // since moving a unique_ptr leaves its object in place.
        g_signal_connect(appearance->handler, "handle-ioctl", G_CALLBACK(&Impl::HandleIoctl),
                         appearance.get());
        g_signal_connect(appearance->handler, "client-connected", G_CALLBACK(&Impl::Connected),
                         appearance.get());
        g_signal_connect(appearance->handler, "client-vanished", G_CALLBACK(&Impl::Vanished),
                         appearance.get());
        GError* error = nullptr;
        if (!umockdev_testbed_attach_ioctl(testbed, devnode.c_str(), appearance->handler, &error)) {
            g_error_free(error);
        }
        // Sent once descriptors, node and handler are set up, because a listener may open the
        // device as soon as it hears of it.
        umockdev_testbed_uevent(testbed, appearance->syspath.c_str(), "add");
        device.current = appearance.get();
        appearances.push_back(std::move(appearance));
    }

    // On the bed's thread: the hub at `port`, added when first needed.
    std::string Hub(const std::string& port) {
        // A hub stays when the devices on it leave, so "4.2" finds the one made for "4.1".
        if (auto found = hubs.find(port); found != hubs.end()) {
            return found->second;
        }
        const size_t dot = port.rfind('.');
        const std::string parent = dot == std::string::npos ? rootHub : Hub(port.substr(0, dot));
        const std::string devnum = std::to_string(nextDevnum++);
        // A hub gets no DEVNAME and no ioctl handler; it serves as the sysfs parent of the devices
        // below it.
        gchar* syspath = umockdev_testbed_add_device(
            testbed, "usb", ("1-" + port).c_str(), parent.c_str(), "busnum", "1", "devnum",
            devnum.c_str(), "speed", "480", "bConfigurationValue", "1", nullptr, "DEVTYPE",
            "usb_device", nullptr);
        std::vector<uint8_t> descriptors = RootHubDescriptors();
        umockdev_testbed_set_attribute_binary(testbed, syspath, "descriptors", descriptors.data(),
                                              static_cast<int>(descriptors.size()));
        hubs[port] = syspath;
        g_free(syspath);
        return hubs[port];
    }

    // On the bed's thread: an appearance of a device leaves the bus. Its URBs end
    // as those of an unplugged device; its open files stay, refused. When it is the
    // device's current appearance and the test did not remove the device, the
    // device comes back when its machine listens again.
    void Leave(Appearance& appearance) {
        // A second call for the same appearance must do nothing, or its sysfs entry would be
        // removed twice.
        if (!appearance.present) {
            return;
        }
        appearance.present = false;
        // The clients keep their entries, so the URBs finished by Drop can still be reaped from
        // the files that stay open.
        for (auto& [client, state] : appearance.clients) {
            Drop(state);
        }
        umockdev_testbed_uevent(testbed, appearance.syspath.c_str(), "remove");
        umockdev_testbed_remove_device(testbed, appearance.syspath.c_str());
        Device& device = *devices[appearance.device];
        // An older appearance must not clear the pointer to a newer one or start a second return.
        if (device.current == &appearance) {
            device.current = nullptr;
            if (!device.removed) {
                WatchForReturn(appearance.device);
            }
        }
    }

    // The machine's connection ended: every waiting URB ends "shut down".
    static void Drop(Client& client) {
        // The watch goes before the socket, so that the loop does not poll a closed descriptor or
        // one the system has already given to another file.
        if (client.watch != nullptr) {
            g_source_destroy(client.watch);
            g_source_unref(client.watch);
            client.watch = nullptr;
        }
        if (client.socket >= 0) {
            ::close(client.socket);
            client.socket = -1;
        }
        // URBs already in `done` keep their result; the waiting ones join them with time 0. The
        // inbox is left as it is.
        for (auto* queue : {&client.pendingIn, &client.taken}) {
            for (UMockdevIoctlData* urb : *queue) {
                auto* block = reinterpret_cast<usbdevfs_urb*>(urb->data);
                block->status = -ESHUTDOWN;
                block->actual_length = 0;
                client.done.push_back({urb, 0});
            }
            queue->clear();
        }
    }

    // A restarting machine comes back when its socket is there again.
    void WatchForReturn(int index) {
        // Owned by the source, which deletes it when it is destroyed.
        struct Watch {
            Impl* bed;
            int index;
        };
        // Looks every 10 ms, on the bed's own loop because Appear belongs on that thread.
        GSource* source = g_timeout_source_new(10);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                auto* watch = static_cast<Watch*>(data);
                std::lock_guard lock(watch->bed->bedLock);
                Device& device = *watch->bed->devices[watch->index];
                // The test may remove the device while its machine is down; the timer must then
                // end without bringing it back.
                if (device.removed) {
                    return G_SOURCE_REMOVE;
                }
                // The path's existence is the only sign looked at. The connection is made later,
                // when a client opens the node.
                if (!std::filesystem::exists(device.socketPath)) {
                    return G_SOURCE_CONTINUE;
                }
                watch->bed->Appear(watch->index);
                return G_SOURCE_REMOVE;
            },
            new Watch{this, index}, [](gpointer data) { delete static_cast<Watch*>(data); });
        g_source_attach(source, context);
        g_source_unref(source);
    }

    static int ConnectTo(const std::string& path) {
        // SEQPACKET keeps message borders: one recv gives one message of the machine, which
        // becomes one IN transfer, and one OUT URB arrives as one message.
        const int descriptor = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and its last byte is not written, so the path stays
        // terminated. On Linux sun_path has 108 bytes, which leaves 107 for the path.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (descriptor >= 0 && ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address),
                                         sizeof address) == 0) {
            return descriptor;
        }
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        return -1;
    }

    // Names the client by its key and not by a pointer to its state, so that Readable can notice
    // when the entry has been erased.
    struct Watched {
        Appearance* appearance;
        UMockdevIoctlClient* client;
    };

    static void Connected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
        auto* appearance = static_cast<Appearance*>(data);
        Impl* bed = appearance->bed;
        std::lock_guard lock(bed->bedLock);
        // A client object of a file closed earlier may be used again for a new one.
        Forget(*appearance, client);
        Client& state = appearance->clients[client];
        // An unreachable machine does not fail the open: the entry stays with socket -1, and a
        // later submit gets ENODEV.
        state.socket = ConnectTo(bed->devices[appearance->device]->socketPath);
        if (state.socket < 0) {
            return;
        }
        state.watch = g_unix_fd_source_new(
            state.socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_set_callback(state.watch, G_SOURCE_FUNC(&Impl::Readable),
                              new Watched{appearance, client},
                              [](gpointer watched) { delete static_cast<Watched*>(watched); });
        g_source_attach(state.watch, bed->context);
    }

    static void Vanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
        auto* appearance = static_cast<Appearance*>(data);
        std::lock_guard lock(appearance->bed->bedLock);
        Forget(*appearance, client);
    }

    static void Forget(Appearance& appearance, UMockdevIoctlClient* client) {
        auto found = appearance.clients.find(client);
        if (found == appearance.clients.end()) {
            return;
        }
        // Drop comes first because it gathers the waiting URBs in `done`; the loop below then
        // releases every reference the bed holds for this client.
        Drop(found->second);
        for (const Completed& completed : found->second.done) {
            g_object_unref(completed.urb);
        }
        appearance.clients.erase(found);
    }

    static gboolean Readable(int descriptor, GIOCondition, gpointer data) {
        auto* watched = static_cast<Watched*>(data);
        Appearance* appearance = watched->appearance;
        Impl* bed = appearance->bed;
        std::lock_guard lock(bed->bedLock);
        // umockdev's thread may have closed the connection while this call waited for bedLock, so
        // the client is looked up afresh.
        auto found = appearance->clients.find(watched->client);
        if (found == appearance->clients.end() || found->second.socket != descriptor) {
            return G_SOURCE_REMOVE; // the watch of a connection already closed
        }
        // A message has to fit into 8192 bytes: recv discards what is left of a longer packet.
        char buffer[8192];
        // Must not block, because bedLock is held and the ioctls would wait with it.
        const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            Client& state = appearance->clients[watched->client];
            state.inbox.emplace_back(buffer, static_cast<size_t>(got));
            bed->MatchIn(*appearance, state);
            return G_SOURCE_CONTINUE;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return G_SOURCE_CONTINUE;
        }
        // The machine went away (a restart, or gone for good). On a bus the host
        // fetches what the device has to say before it resets: the device leaves
        // once its last messages were read.
        Client& state = appearance->clients[watched->client];
        g_source_unref(state.watch); // the source ends by returning REMOVE
        state.watch = nullptr;
        ::close(state.socket);
        state.socket = -1;
        // If messages are still unread, the device stays for now. This mark makes MatchIn ask
        // again after a later submit has emptied the inbox.
        state.hungUp = true;
        bed->LeaveWhenSilent(*appearance);
        return G_SOURCE_REMOVE;
    }

    // Hands the machine's messages to the IN URBs waiting for them.
    void MatchIn(Appearance& appearance, Client& state) {
        // One message ends one URB, oldest first on both sides.
        while (!state.pendingIn.empty() && !state.inbox.empty() && !state.stalled) {
            UMockdevIoctlData* urb = state.pendingIn.front();
            state.pendingIn.pop_front();
            auto* block = reinterpret_cast<usbdevfs_urb*>(urb->data);
            const UsbFaults faults = Faults(appearance.device);
            // The message stays in the inbox and is delivered after the halt is cleared. The loop
            // needs a message to get here, so an armed stall waits until the machine has sent
            // something.
            if (faults.stallNextIn) {
                ClearFault(appearance.device, true, false);
                state.stalled = true;
                block->status = -EPIPE;
                block->actual_length = 0;
                state.done.push_back({urb, 0});
                return;
            }
            std::string message = std::move(state.inbox.front());
            state.inbox.pop_front();
            // The smallest of message, buffer and shortNextIn counts: 600 bytes sent, a 512-byte
            // buffer and a limit of 10 deliver 10. The rest of the message is not kept for the
            // next URB.
            size_t length = std::min(message.size(), static_cast<size_t>(block->buffer_length));
            if (faults.shortNextIn >= 0) {
                ClearFault(appearance.device, false, true);
                length = std::min(length, static_cast<size_t>(faults.shortNextIn));
            }
            UMockdevIoctlData* buffer =
                umockdev_ioctl_data_resolve(urb, offsetof(usbdevfs_urb, buffer),
                                            static_cast<gsize>(block->buffer_length), nullptr);
            if (buffer != nullptr) {
                std::memcpy(buffer->data, message.data(), length);
            }
            block->status = 0;
            block->actual_length = static_cast<int>(length);
            // The delay starts when message and URB meet; without one the URB can be reaped at
            // once.
            state.done.push_back({urb, NowMilliseconds() + faults.inDelayMilliseconds});
        }
        if (state.hungUp) {
            LeaveWhenSilent(appearance);
        }
    }

    // The machine reset (every connection hung up): the device leaves the bus once
    // all it said was read.
    void LeaveWhenSilent(Appearance& appearance) {
        // A live connection or an unread message of any client keeps the device on the bus. With
        // two files open, both hung up and one message left, this returns; the submit that takes
        // the message comes here again through MatchIn. A client that never connected, with socket
        // -1 and an empty inbox, does not count.
        for (const auto& [client, state] : appearance.clients) {
            if ((state.socket >= 0 && !state.hungUp) || !state.inbox.empty()) {
                return;
            }
        }
        Leave(appearance);
    }

    static gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
        auto* appearance = static_cast<Appearance*>(data);
        std::lock_guard lock(appearance->bed->bedLock);
        return appearance->bed->Handle(*appearance, client);
    }

    // Every path ends in `complete`, which answers the waiting client and returns true to tell
    // umockdev that the request was handled. Reaping is tested before `present`, so that results
    // can still be fetched after the device has left. The caller holds bedLock.
    bool Handle(Appearance& appearance, UMockdevIoctlClient* client) {
        const gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        Client& state = appearance.clients[client];
        const auto complete = [client](long result, int error) {
            umockdev_ioctl_client_complete(client, result, error);
            return true;
        };
        const auto unsignedArgument = [arg]() -> unsigned {
            // An argument that cannot be read counts as 0.
            UMockdevIoctlData* value =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
            return value != nullptr ? *reinterpret_cast<unsigned*>(value->data) : 0;
        };
        const int device = appearance.device;
        if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) {
            const int64_t now = NowMilliseconds();
            // Takes the first URB whose time has come, which need not be the oldest: an OUT URB
            // with time 0 overtakes an IN URB delayed by 50 ms. The blocking request does not wait
            // here either; it gets the same immediate answer.
            for (auto it = state.done.begin(); it != state.done.end(); ++it) {
                if (it->readyAt <= now) {
                    UMockdevIoctlData* slot =
                        umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
                    // Hands the client the address of its own URB, by which it knows the one that
                    // finished. The submit's reference is dropped only after that.
                    umockdev_ioctl_data_set_ptr(slot, 0, it->urb);
                    g_object_unref(it->urb);
                    state.done.erase(it);
                    return complete(0, 0);
                }
            }
            return complete(-1, appearance.present ? EAGAIN : ENODEV);
        }
        if (!appearance.present) {
            return complete(-1, ENODEV);
        }
        if (request == USBDEVFS_SUBMITURB) {
            UMockdevIoctlData* urb =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
            if (urb == nullptr) {
                return complete(-1, EFAULT);
            }
            auto* block = reinterpret_cast<usbdevfs_urb*>(urb->data);
            // A machine that hung up still has its last messages to be read.
            const bool in = (block->endpoint & 0x80) != 0;
            if (state.socket < 0 && !(in && !state.inbox.empty())) {
                return complete(-1, ENODEV);
            }
            // The URB now outlives this ioctl, so the bed needs a reference. It is dropped at the
            // reap, in Forget or in the destructor.
            g_object_ref(urb);
            // The submit succeeds, but nothing is sent to the machine, not even for an OUT URB.
            // Such a URB ends only by a discard or by Drop, even if stopReaping is switched off
            // later.
            if (Faults(device).stopReaping) {
                state.taken.push_back(urb);
                return complete(0, 0);
            }
            if (in) {
                // The client's memory can be read only while it waits in an ioctl:
                // the buffer is fetched now and filled when the data comes.
                umockdev_ioctl_data_resolve(urb, offsetof(usbdevfs_urb, buffer),
                                            static_cast<gsize>(block->buffer_length), nullptr);
                state.pendingIn.push_back(urb);
                MatchIn(appearance, state);
                return complete(0, 0);
            }
            UMockdevIoctlData* buffer =
                umockdev_ioctl_data_resolve(urb, offsetof(usbdevfs_urb, buffer),
                                            static_cast<gsize>(block->buffer_length), nullptr);
            // MSG_NOSIGNAL turns a closed connection into an error return, where SIGPIPE would by
            // default end the test program.
            const ssize_t sent =
                buffer != nullptr ? ::send(state.socket, buffer->data,
                                           static_cast<size_t>(block->buffer_length), MSG_NOSIGNAL)
                                  : -1;
            // A failed or partial send shows in the URB's status at the reap; the submit itself
            // still succeeds.
            block->status = sent == block->buffer_length ? 0 : -EPROTO;
            block->actual_length = sent > 0 ? static_cast<int>(sent) : 0;
            state.done.push_back({urb, 0});
            return complete(0, 0);
        }
        if (request == USBDEVFS_DISCARDURB) {
            // The argument is the URB's address in the client.
            gulong address = 0;
            if (arg->data_len >= static_cast<gint>(sizeof address)) {
                std::memcpy(&address, arg->data, sizeof address);
            }
            // These URBs are still held back, so they can be cancelled. ENOENT is the status Linux
            // gives a discarded URB, which the client still has to reap.
            for (auto* queue : {&state.pendingIn, &state.taken}) {
                for (auto it = queue->begin(); it != queue->end(); ++it) {
                    if ((*it)->client_addr == address) {
                        auto* block = reinterpret_cast<usbdevfs_urb*>((*it)->data);
                        block->status = -ENOENT;
                        block->actual_length = 0;
                        state.done.push_back({*it, 0});
                        queue->erase(it);
                        Record(device, "discard");
                        return complete(0, 0);
                    }
                }
            }
            // Data the device delivers later is not yet the URB's: it is cancelled.
            const int64_t now = NowMilliseconds();
            for (Completed& completed : state.done) {
                if (completed.urb->client_addr == address && completed.readyAt > now) {
                    auto* block = reinterpret_cast<usbdevfs_urb*>(completed.urb->data);
                    block->status = -ENOENT;
                    block->actual_length = 0;
                    // Time 0 lets the cancelled URB be reaped now and not at the end of its delay.
                    completed.readyAt = 0;
                    Record(device, "discard");
                    return complete(0, 0);
                }
            }
            // Unknown, or already finished: a finished URB keeps its result, and the client gets
            // it by reaping.
            return complete(-1, EINVAL);
        }
        if (request == USBDEVFS_GET_CAPABILITIES) {
            UMockdevIoctlData* value = umockdev_ioctl_data_resolve(arg, 0, sizeof(__u32), nullptr);
            // Scatter-gather is not offered, as the submit branch reads each URB's buffer as one
            // block of memory.
            if (value != nullptr) {
                *reinterpret_cast<__u32*>(value->data) =
                    USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
            }
            return complete(0, 0);
        }
        if (request == USBDEVFS_CLEAR_HALT) {
            char text[32];
            std::snprintf(text, sizeof text, "clear-halt 0x%02x", unsignedArgument());
            Record(device, text);
            // The halt belongs to the open file, not to an endpoint: the argument is recorded but
            // does not choose what is cleared. Messages held back by the stall can then go out
            // through MatchIn.
            state.stalled = false;
            MatchIn(appearance, state);
            return complete(0, 0);
        }
        if (request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_RELEASEINTERFACE) {
            // Recorded with the interface number, as "claim 0", while USBDEVFS_DISCONNECT_CLAIM
            // below leaves a plain "claim".
            Record(device, std::string(request == USBDEVFS_CLAIMINTERFACE ? "claim " : "release ") +
                               std::to_string(unsignedArgument()));
            return complete(0, 0);
        }
        if (request == USBDEVFS_DISCONNECT_CLAIM) {
            Record(device, "claim");
            return complete(0, 0);
        }
        if (request == USBDEVFS_GETDRIVER || request == USBDEVFS_IOCTL) {
            return complete(-1, ENODATA); // no kernel driver is bound
        }
        // Accepted without any effect and without an entry in the requests.
        if (request == USBDEVFS_SETINTERFACE || request == USBDEVFS_RESET) {
            return complete(0, 0);
        }
        char text[32];
        // The number is kept so that a test can see which request it was. Ten characters, up to 16
        // hex digits and the terminator make 27 bytes.
        std::snprintf(text, sizeof text, "unknown 0x%lx", request);
        Record(device, text);
        return complete(-1, ENOTTY);
    }
};

UsbTestBed::UsbTestBed() : impl_(std::make_unique<Impl>()) {
    std::promise<void> ready;
    impl_->context = g_main_context_new();
    impl_->thread = std::thread([this, &ready] {
        // GLib code on this thread that asks for the thread's default context now gets the bed's,
        // so its sources land in this loop.
        g_main_context_push_thread_default(impl_->context);
        impl_->loop = g_main_loop_new(impl_->context, FALSE);
        impl_->testbed = umockdev_testbed_new();
        gchar* root = umockdev_testbed_get_root_dir(impl_->testbed);
        impl_->root = root;
        g_free(root);
        gchar* hub = umockdev_testbed_add_device(
            impl_->testbed, "usb", "usb1", nullptr, "busnum", "1", "devnum", "1", "speed", "480",
            "bConfigurationValue", "1", nullptr, "DEVNAME", "/dev/bus/usb/001/001", "DEVTYPE",
            "usb_device", nullptr);
        impl_->rootHub = hub;
        g_free(hub);
        std::vector<uint8_t> descriptors = RootHubDescriptors();
        umockdev_testbed_set_attribute_binary(impl_->testbed, impl_->rootHub.c_str(), "descriptors",
                                              descriptors.data(),
                                              static_cast<int>(descriptors.size()));
        const std::string node = impl_->root + "/dev/bus/usb/001/001";
        std::filesystem::create_directories(std::filesystem::path(node).parent_path());
        ::close(::creat(node.c_str(), 0600));
        // Everything the other methods use is set by now. Work queued before the loop runs is held
        // by the context until then.
        ready.set_value();
        g_main_loop_run(impl_->loop);
        g_main_context_pop_thread_default(impl_->context);
    });
    ready.get_future().wait();
}

UsbTestBed::~UsbTestBed() {
    impl_->Run([this] {
        // Keeps a return timer that fires before the loop ends from calling Appear on a test bed
        // that is gone.
        for (auto& device : impl_->devices) {
            device->removed = true;
        }
        for (auto& appearance : impl_->appearances) {
            for (auto& [client, state] : appearance->clients) {
                Impl::Drop(state);
                for (const Completed& completed : state.done) {
                    g_object_unref(completed.urb);
                }
                state.done.clear();
            }
            appearance->clients.clear();
            g_object_unref(appearance->handler);
        }
        // The test bed's folder goes with it.
        g_object_unref(impl_->testbed);
    });
    // Run has come back, so the loop is running and the quit cannot arrive before its start. The
    // join precedes the unrefs because the thread uses both objects until it ends.
    g_main_loop_quit(impl_->loop);
    impl_->thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

int UsbTestBed::AddMachine(const std::string& port, const std::string& socketPath, uint16_t vendor,
                           uint16_t product, uint8_t interfaceClass) {
    int index = 0;
    impl_->Run([&] {
        auto device = std::make_unique<Impl::Device>();
        device->port = port;
        device->socketPath = socketPath;
        device->vendor = vendor;
        device->product = product;
        device->interfaceClass = interfaceClass;
        {
            std::lock_guard guard(impl_->mutex);
            impl_->devices.push_back(std::move(device));
        }
        index = static_cast<int>(impl_->devices.size()) - 1;
        // The device must be in the list first, because Appear looks it up by index. The machine's
        // socket is not used until a client opens the node.
        impl_->Appear(index);
    });
    return index;
}

void UsbTestBed::Remove(int device) {
    impl_->Run([&] {
        // Set before Leave, which would otherwise start the timer for the return. It also ends a
        // timer already running for a device that is absent now.
        impl_->devices[device]->removed = true;
        if (Impl::Appearance* appearance = impl_->devices[device]->current) {
            impl_->Leave(*appearance);
        }
    });
}

void UsbTestBed::RemoveAll() {
    impl_->Run([&] {
        // The entries stay in the list, so later machines get new indexes: after two devices the
        // next one is 2.
        for (auto& device : impl_->devices) {
            device->removed = true;
            if (Impl::Appearance* appearance = device->current) {
                impl_->Leave(*appearance);
            }
        }
    });
}

void UsbTestBed::SetFaults(int device, const UsbFaults& faults) {
    // Replaces the whole set and does not go through the bed's thread. URBs already matched or
    // taken are not touched.
    std::lock_guard guard(impl_->mutex);
    impl_->devices[device]->faults = faults;
}

void UsbTestBed::RestrictNode(int device) {
    impl_->Run([&] {
        // Only the current node changes: after a restart the device has a new one with mode 0600.
        // A device off the bus is left alone.
        if (Impl::Appearance* appearance = impl_->devices[device]->current) {
            ::chmod((impl_->root + appearance->devnode).c_str(), 0);
        }
    });
}

std::vector<std::string> UsbTestBed::Requests(int device) const {
    std::lock_guard guard(impl_->mutex);
    return impl_->devices[device]->requests;
}

bool UsbTestBed::Available() {
    // umockdev-wrapper works by preloading a library, so the name in LD_PRELOAD is the sign looked
    // for.
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "umockdev") != nullptr;
}

} // namespace fernwick::test
