#pragma once

// The device layer under the machine link: machines in firmware update mode are
// device interfaces of one interface class, each with a device path; an opened
// interface moves whole blocks, one transfer each. Two backends stand behind it:
// libusb for real machines, and the emulated link (Unix sockets in a folder) when
// FERNWICK_EMULATOR_DIR is set and not empty.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fernwick {

// The interface class, as it appears in device paths.
constexpr const char* kMachineInterfaceClass = "{9d2e4c61-7a38-4b05-8e1f-c4a6b3d25f70}";

enum class UsbOpenStatus {
    Opened,
    Failed,
    NoPermission, // found, but this user may not open it
};

// One opened interface.
class UsbChannel {
public:
    virtual ~UsbChannel() = default;
    // One transfer, waiting at most `timeoutMilliseconds` for the machine (through
    // the current clock). `done` receives the bytes moved; false on any failure.
    virtual bool Write(const uint8_t* data, size_t length, size_t& done,
                       int64_t timeoutMilliseconds) = 0;
    virtual bool Read(uint8_t* data, size_t length, size_t& done, int64_t timeoutMilliseconds) = 0;
    // A transfer with the given number of tries of 200 ms each; true only when
    // exactly `length` bytes moved. At the time-out the transfer is abandoned.
    virtual bool WriteTries(const uint8_t* data, size_t length, size_t& done, int tries) = 0;
    virtual bool ReadTries(uint8_t* data, size_t length, size_t& done, int tries) = 0;
    // Whether a read would complete now (the zero time-out readiness test).
    virtual bool IsReadable() = 0;
};

class UsbBackend {
public:
    virtual ~UsbBackend() = default;
    // The device paths of the present interfaces of the class, in the platform's order.
    virtual std::vector<std::string> EnumeratePaths() = 0;
    virtual std::unique_ptr<UsbChannel> Open(const std::string& path, UsbOpenStatus& status) = 0;
    virtual const char* Name() const = 0;
};

// The emulated link over the sockets in `folder`.
std::unique_ptr<UsbBackend> CreateEmulatedUsbBackend(const std::string& folder);
// Real machines through libusb.
std::unique_ptr<UsbBackend> CreateLibUsbBackend();

// The backend in use: the one set with SetCurrentUsbBackend, else the emulated link
// when FERNWICK_EMULATOR_DIR is set and not empty (read at each call), else libusb.
UsbBackend& CurrentUsbBackend();
// Puts a backend of the caller's in place of the chosen one (none: back to
// choosing), for fuzzing the machine link with devices scripted in memory. Not for
// use while a machine is open.
void SetCurrentUsbBackend(UsbBackend* backend);

// How to let this user open machines, in one line, for the tools.
std::string UsbPermissionHint();

} // namespace fernwick
