// The stand-in for the real-machine backend on a build without libusb: no machine
// is ever present and nothing opens, so a scan finds nothing instead of failing
// to build; the emulated link works as everywhere.

#include "platform/usb/UsbLink.h"

namespace fernwick {

namespace {

class NoUsbBackend : public UsbBackend {
public:
    std::vector<std::string> EnumeratePaths() override { return {}; }
    std::unique_ptr<UsbChannel> Open(const std::string&, UsbOpenStatus& status) override {
        status = UsbOpenStatus::Failed;
        return nullptr;
    }
    const char* Name() const override { return "no USB backend"; }
};

} // namespace

std::unique_ptr<UsbBackend> CreateLibUsbBackend() {
    return std::make_unique<NoUsbBackend>();
}

} // namespace fernwick
