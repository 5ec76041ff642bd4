#pragma once

// One opened machine in firmware update mode: found by its index among the present
// machine interfaces whose device path contains the product id text, and moving
// blocks of bytes to and from its boot loader, one transfer each.
//
// Blocking transfers wait at most 60 seconds for the machine: one that stops
// answering ends in a failure instead of holding its caller forever. The timed
// transfers give the machine 5 (write) or 10 (read) tries of 200 ms. All waits go
// through the current platform clock.

#include "platform/os/WideText.h"
#include "platform/usb/UsbLink.h"

#include <cstdint>
#include <memory>
#include <string>

namespace fernwick {

class CK09USBDev {
public:
    static constexpr int64_t kBlockingLimitMilliseconds = 60000;
    static constexpr int kWriteTries = 5;
    static constexpr int kReadTries = 10;

    CK09USBDev() = default;
    virtual ~CK09USBDev() = default;
    CK09USBDev(const CK09USBDev&) = delete;
    CK09USBDev& operator=(const CK09USBDev&) = delete;

    // Not owned; must outlive this object.
    void SetProductId(const WideString* productId) { productId_ = productId; }

    bool Open(int index);
    bool OpenOverlapped(int index);
    // Opens the machine with this device path, if it is present: the same machine
    // again after it restarted, whatever its index is now.
    bool OpenPath(const std::string& path);
    bool Close();

    bool Write(const uint8_t* buffer, int length, int& written);
    bool Read(uint8_t* buffer, int length, int& read);
    bool WriteTimed(const uint8_t* buffer, int length, int& written);
    bool ReadTimed(uint8_t* buffer, int length, int& read);
    // A read that waits at most `milliseconds` (a slice of a blocking read).
    bool ReadWithin(uint8_t* buffer, int length, int& read, int64_t milliseconds);

    // The open channel (none while closed), for the readiness test.
    UsbChannel* GetHandle() const { return channel_.get(); }
    // How the last open ended: opened, not found or failed, or refused for lack of
    // permission (which the tools explain).
    UsbOpenStatus LastOpenStatus() const { return lastOpenStatus_; }
    const std::string& OpenedPath() const { return openedPath_; }

private:
    const WideString* productId_ = nullptr;
    std::unique_ptr<UsbChannel> channel_;
    UsbOpenStatus lastOpenStatus_ = UsbOpenStatus::Failed;
    std::string openedPath_;
};

} // namespace fernwick
