// Real machines through libusb: a machine in update mode is a USB device of the
// machines' vendor with a vendor-specific interface holding one bulk OUT and one
// bulk IN endpoint. Its device path is built so that the product id text match
// works on it unchanged:
//   usb#vid_VVVV&pid_PPPP#<bus>-<port path>#{interface class}
// Each write and read is one bulk transfer; "ready to be read" is an IN transfer
// submitted in advance that has completed.
//
// Time: a transfer's time limit is kept by libusb in real time, because that is
// how long the device on the bus has to take or give the data, and a transfer
// left behind must be cancelled at the kernel. Every other wait of the link (the
// restarts, the idle passes and the silence limit of the storing phase) is the
// link's own and goes through the platform clock.

#include "platform/usb/UsbLink.h"

// On Windows libusb.h brings in windows.h, whose min and max macros would hide
// std::min.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#endif
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#ifndef FERNWICK_USB_VENDOR_ID
#error "FERNWICK_USB_VENDOR_ID is set by the build"
#endif

namespace fernwick {

namespace {

constexpr int kTryMilliseconds = 200;
constexpr size_t kPendingReadSize = 64;
constexpr uint16_t kMachineVendorId = FERNWICK_USB_VENDOR_ID;
// On Windows libusb opens only a device bound to the WinUSB driver, and says "not
// supported" for one bound to no driver or another: for the user that is a
// machine found that this computer may not open, and the permission hint says
// what to install. Elsewhere the error has no such meaning.
#ifdef _WIN32
constexpr int kNoDriverError = LIBUSB_ERROR_NOT_SUPPORTED;
#else
constexpr int kNoDriverError = LIBUSB_ERROR_ACCESS;
#endif

libusb_context* Context() {
    static libusb_context* context = [] {
        libusb_context* created = nullptr;
        return libusb_init(&created) == 0 ? created : nullptr;
    }();
    return context;
}

struct Endpoints {
    int interfaceNumber = -1;
    unsigned char out = 0;
    unsigned char in = 0;
};

// The first vendor-specific interface with one bulk OUT and one bulk IN endpoint.
bool FindEndpoints(libusb_device* device, Endpoints& endpoints) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 &&
        libusb_get_config_descriptor(device, 0, &config) != 0) {
        return false;
    }
    bool found = false;
    for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
        if (config->interface[i].num_altsetting < 1) {
            continue;
        }
        const libusb_interface_descriptor& setting = config->interface[i].altsetting[0];
        if (setting.bInterfaceClass != LIBUSB_CLASS_VENDOR_SPEC) {
            continue;
        }
        Endpoints candidate;
        int outs = 0;
        int ins = 0;
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            if ((endpoint.bmAttributes & 0x3) != LIBUSB_TRANSFER_TYPE_BULK) {
                continue;
            }
            if (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
                candidate.in = endpoint.bEndpointAddress;
                ++ins;
            } else {
                candidate.out = endpoint.bEndpointAddress;
                ++outs;
            }
        }
        if (outs == 1 && ins == 1) {
            candidate.interfaceNumber = setting.bInterfaceNumber;
            endpoints = candidate;
            found = true;
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

std::string DevicePath(libusb_device* device) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0) {
        return {};
    }
    uint8_t ports[8];
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    if (depth <= 0) {
        return {}; // without its ports the path would not tell this device from others
    }
    std::string portPath;
    for (int i = 0; i < depth; ++i) {
        portPath += (i > 0 ? "." : "") + std::to_string(ports[i]);
    }
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "usb#vid_%04x&pid_%04x#%u-", descriptor.idVendor,
                  descriptor.idProduct, libusb_get_bus_number(device));
    return prefix + portPath + "#" + kMachineInterfaceClass;
}

class LibUsbChannel : public UsbChannel {
public:
    LibUsbChannel(libusb_device_handle* handle, const Endpoints& endpoints)
        : handle_(handle), endpoints_(endpoints) {}

    ~LibUsbChannel() override {
        if (pending_ != nullptr) {
            if (!pendingDone_.load()) {
                libusb_cancel_transfer(pending_);
                WaitForPending();
            }
            libusb_free_transfer(pending_);
        }
        libusb_release_interface(handle_, endpoints_.interfaceNumber);
        libusb_close(handle_);
    }

    bool Write(const uint8_t* data, size_t length, size_t& done,
               int64_t timeoutMilliseconds) override {
        return Bulk(endpoints_.out, const_cast<uint8_t*>(data), length, done, timeoutMilliseconds);
    }

    bool Read(uint8_t* data, size_t length, size_t& done, int64_t timeoutMilliseconds) override {
        if (pending_ != nullptr) {
            return TakePending(data, length, done, timeoutMilliseconds);
        }
        return Bulk(endpoints_.in, data, length, done, timeoutMilliseconds);
    }

    bool WriteTries(const uint8_t* data, size_t length, size_t& done, int tries) override {
        return Write(data, length, done, int64_t{tries} * kTryMilliseconds) && done == length;
    }

    bool ReadTries(uint8_t* data, size_t length, size_t& done, int tries) override {
        return Read(data, length, done, int64_t{tries} * kTryMilliseconds) && done == length;
    }

    bool IsReadable() override {
        if (pending_ == nullptr && !SubmitPending()) {
            // The device is gone or refuses IN transfers: a read fails at once, so
            // it is "ready", as a machine that hung up is on the emulated link.
            return true;
        }
        timeval zero{0, 0};
        libusb_handle_events_timeout_completed(Context(), &zero, &pendingDoneFlag_);
        return pendingDone_.load();
    }

private:
    bool Bulk(unsigned char endpoint, uint8_t* data, size_t length, size_t& done, int64_t timeout) {
        int transferred = 0;
        const int result = libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(length),
                                                &transferred, static_cast<unsigned>(timeout));
        done = static_cast<size_t>(transferred);
        if (result == LIBUSB_ERROR_PIPE) {
            // A stalled endpoint stays stalled until the host clears it.
            libusb_clear_halt(handle_, endpoint);
        }
        return result == 0;
    }

    // Runs on whichever thread handles libusb's events.
    static void LIBUSB_CALL Completed(libusb_transfer* transfer) {
        auto* channel = static_cast<LibUsbChannel*>(transfer->user_data);
        channel->pendingDoneFlag_ = 1;
        channel->pendingDone_.store(true);
    }

    bool SubmitPending() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            pending_ = libusb_alloc_transfer(0);
            if (pending_ == nullptr) {
                return false;
            }
            pendingDone_.store(false);
            pendingDoneFlag_ = 0;
            libusb_fill_bulk_transfer(pending_, handle_, endpoints_.in, pendingBuffer_,
                                      kPendingReadSize, &LibUsbChannel::Completed, this, 0);
            const int submitted = libusb_submit_transfer(pending_);
            if (submitted == 0) {
                return true;
            }
            libusb_free_transfer(pending_);
            pending_ = nullptr;
            if (submitted != LIBUSB_ERROR_PIPE) {
                return false;
            }
            libusb_clear_halt(handle_, endpoints_.in);
        }
        return false;
    }

    // Handles libusb's events until the pending transfer completed. Other
    // devices' transfers and hotplug events wake the handling without ending it.
    void WaitForPending() {
        while (!pendingDone_.load()) {
            libusb_handle_events_completed(Context(), &pendingDoneFlag_);
        }
    }

    // Hands out the data of the transfer submitted for the readiness test, waiting
    // for it until the read's time limit.
    bool TakePending(uint8_t* data, size_t length, size_t& done, int64_t timeoutMilliseconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
        while (!pendingDone_.load()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            timeval limit{};
            limit.tv_sec = static_cast<decltype(limit.tv_sec)>(left.count() / 1000000);
            limit.tv_usec = static_cast<decltype(limit.tv_usec)>(left.count() % 1000000);
            libusb_handle_events_timeout_completed(Context(), &limit, &pendingDoneFlag_);
        }
        if (!pendingDone_.load()) {
            libusb_cancel_transfer(pending_);
            WaitForPending();
        }
        const int status = pending_->status;
        const bool ok = status == LIBUSB_TRANSFER_COMPLETED;
        done = ok ? std::min(length, static_cast<size_t>(pending_->actual_length)) : 0;
        std::memcpy(data, pendingBuffer_, done);
        libusb_free_transfer(pending_);
        pending_ = nullptr;
        if (status == LIBUSB_TRANSFER_STALL) {
            libusb_clear_halt(handle_, endpoints_.in);
        }
        return ok;
    }

    libusb_device_handle* handle_;
    Endpoints endpoints_;
    libusb_transfer* pending_ = nullptr;
    // Set by the completion callback; libusb's event handling reads the int flag,
    // the channel's own waits the atomic one.
    std::atomic<bool> pendingDone_{false};
    int pendingDoneFlag_ = 0;
    unsigned char pendingBuffer_[kPendingReadSize] = {};
};

class LibUsbBackend : public UsbBackend {
public:
    std::vector<std::string> EnumeratePaths() override {
        std::vector<std::string> paths;
        ForEachMachine([&](libusb_device* device, const Endpoints&, const std::string& path) {
            paths.push_back(path);
            (void)device;
            return false;
        });
        return paths;
    }

    std::unique_ptr<UsbChannel> Open(const std::string& path, UsbOpenStatus& status) override {
        status = UsbOpenStatus::Failed;
        std::unique_ptr<UsbChannel> channel;
        ForEachMachine(
            [&](libusb_device* device, const Endpoints& endpoints, const std::string& found) {
                if (found != path) {
                    return false;
                }
                libusb_device_handle* handle = nullptr;
                const int opened = libusb_open(device, &handle);
                if (opened == LIBUSB_ERROR_ACCESS || opened == kNoDriverError) {
                    status = UsbOpenStatus::NoPermission;
                    return true;
                }
                if (opened != 0) {
                    return true;
                }
                libusb_set_auto_detach_kernel_driver(handle, 1);
                const int claimed = libusb_claim_interface(handle, endpoints.interfaceNumber);
                if (claimed != 0) {
                    status = claimed == LIBUSB_ERROR_ACCESS ? UsbOpenStatus::NoPermission
                                                            : UsbOpenStatus::Failed;
                    libusb_close(handle);
                    return true;
                }
                channel = std::make_unique<LibUsbChannel>(handle, endpoints);
                status = UsbOpenStatus::Opened;
                return true;
            });
        return channel;
    }

    const char* Name() const override { return "libusb"; }

private:
    // Calls `visit` for every attached machine interface until it returns true.
    template <typename Visit>
    void ForEachMachine(Visit visit) {
        std::lock_guard guard(mutex_);
        libusb_context* context = Context();
        if (context == nullptr) {
            return;
        }
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context, &list);
        for (ssize_t i = 0; i < count; ++i) {
            // Only the machines' vendor: another vendor's device is never opened,
            // whatever its interfaces and product id.
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(list[i], &descriptor) != 0 ||
                descriptor.idVendor != kMachineVendorId) {
                continue;
            }
            Endpoints endpoints;
            if (FindEndpoints(list[i], endpoints)) {
                const std::string path = DevicePath(list[i]);
                if (!path.empty() && visit(list[i], endpoints, path)) {
                    break;
                }
            }
        }
        if (list != nullptr) {
            libusb_free_device_list(list, 1);
        }
    }

    std::mutex mutex_;
};

} // namespace

std::unique_ptr<UsbBackend> CreateLibUsbBackend() {
    return std::make_unique<LibUsbBackend>();
}

} // namespace fernwick
