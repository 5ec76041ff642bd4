#include "platform/usb/UsbLink.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace fernwick {

namespace {

std::atomic<UsbBackend*> g_backend{nullptr};

} // namespace

void SetCurrentUsbBackend(UsbBackend* backend) {
    g_backend.store(backend);
}

UsbBackend& CurrentUsbBackend() {
    if (UsbBackend* chosen = g_backend.load()) {
        return *chosen;
    }
    static std::mutex mutex;
    static std::string emulatedFolder;
    static std::unique_ptr<UsbBackend> emulated;
    static std::unique_ptr<UsbBackend> libusb;
    std::lock_guard guard(mutex);
    const char* folder = std::getenv("FERNWICK_EMULATOR_DIR");
    if (folder != nullptr && *folder != '\0') {
        if (!emulated || emulatedFolder != folder) {
            emulatedFolder = folder;
            emulated = CreateEmulatedUsbBackend(folder);
        }
        return *emulated;
    }
    if (!libusb) {
        libusb = CreateLibUsbBackend();
    }
    return *libusb;
}

std::string UsbPermissionHint() {
    return "this user may not open the machine's USB device: give it access with a udev rule "
           "(for example SUBSYSTEM==\"usb\", ATTR{idVendor}==\"VVVV\", ATTR{idProduct}==\"PPPP\", "
           "TAG+=\"uaccess\" in /etc/udev/rules.d/70-fernwick.rules, with the ids of the device "
           "path), then unplug and reconnect the machine";
}

} // namespace fernwick
