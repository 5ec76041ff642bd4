#pragma once

// USB devices emulated at the kernel interface, for tests of the libusb backend:
// a umockdev test bed holds the devices' sysfs entries (descriptors, bus and port
// numbers) and answers the usbdevfs ioctls that libusb issues on their device
// nodes (claiming, submitting, reaping and discarding URBs, clearing a halt). A
// machine's bulk transfers are relayed to an emulated machine listening on the
// emulated link's socket, so the same MachineEmulator answers over both links;
// when it restarts, the device leaves the bus and comes back at the same port.
//
// The test program must run under umockdev-wrapper. The ioctls are answered on
// umockdev's thread, the machines' connections watched on one of the bed's own;
// other processes started by the test (a tool) reach the same devices.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fernwick::test {

// How a device misbehaves at the kernel interface.
struct UsbFaults {
    bool stallNextIn = false; // the next IN URB ends stalled (EPIPE) and stays so until cleared
    int shortNextIn = -1;     // the next IN URB delivers only this many bytes
    bool stopReaping = false; // URBs are taken and never complete
    // The device delivers each message to its IN URB this long (real time) after
    // the machine sent it; until then the URB may be cancelled.
    int inDelayMilliseconds = 0;
};

class UsbTestBed {
public:
    UsbTestBed();
    ~UsbTestBed();
    UsbTestBed(const UsbTestBed&) = delete;
    UsbTestBed& operator=(const UsbTestBed&) = delete;

    // A machine in firmware update mode at `port` of bus 1 (sysfs name "1-PORT"),
    // relaying to the emulated machine listening at `socketPath`. `vendor` and
    // `product` go into its device descriptor; `interfaceClass` 0xFF is the
    // machines' vendor-specific interface. The device index is returned.
    int AddMachine(const std::string& port, const std::string& socketPath, uint16_t vendor = 0x1a2b,
                   uint16_t product = 0x0e18, uint8_t interfaceClass = 0xFF);
    // Takes the device off the bus: its URBs end with "no device", its node goes.
    void Remove(int device);
    // Takes every device off the bus, for the next test.
    void RemoveAll();
    void SetFaults(int device, const UsbFaults& faults);
    // The node may be opened only by its owner (root): a test that drops to
    // another file system user sees "no permission".
    void RestrictNode(int device);
    // The usbdevfs requests the device received, in words ("claim 0",
    // "clear-halt 0x81", "discard", ...), submissions and reaps left out.
    std::vector<std::string> Requests(int device) const;
    // Whether libusb on this system can be reached through the test bed.
    static bool Available();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace fernwick::test
