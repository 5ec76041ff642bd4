/*
 * Picks the device layer the machine link runs on and words the advice for a machine that may not
 * be opened. A backend set by the caller is returned without taking the lock; otherwise the
 * built-in ones are created on first use and kept in statics, so later calls get the same object.
 */
#include "platform/usb/UsbLink.h"

#include "platform/os/EnvironmentText.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace fernwick {

namespace {

std::atomic<UsbBackend*> g_backend{nullptr};

} // namespace

void SetCurrentUsbBackend(UsbBackend* backend) {
    // Only the pointer is kept, without ownership: the backend must outlive its use here.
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
    const std::string folder = EnvironmentValue("FERNWICK_EMULATOR_DIR").value_or(std::string());
    if (!folder.empty()) {
        // A changed folder destroys the former emulated backend, so references to it end here.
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
#ifdef _WIN32
    return "Windows opens the machine's USB device only through the WinUSB driver; install "
           "WinUSB for the machine in update mode (its device in the Device Manager, under "
           "\"Update driver\"), then disconnect and reconnect the machine";
#else
    return "this user may not open the machine's USB device. The rule 70-fernwick.rules that "
           "Fernwick installs in /usr/lib/udev/rules.d gives the logged-in user access; if it is "
           "missing, copy it to /etc/udev/rules.d, reload the rules with \"sudo udevadm control "
           "--reload-rules\" and \"sudo udevadm trigger\", then disconnect and reconnect the "
           "machine";
#endif
}

} // namespace fernwick
