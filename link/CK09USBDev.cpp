/*
 * Opens one machine's USB channel through the current backend and moves single transfers over it.
 * Both ways of opening replace the held channel and keep its path only when the open succeeded, so
 * channel and path are set or empty together. The transfers turn the int lengths of the callers
 * into the channel's size_t and back; without a channel they fail with a count of 0.
 */
#include "link/CK09USBDev.h"

#include "link/DevicePathFinder.h"

namespace fernwick {

bool CK09USBDev::Open(int index) {
    DevicePathFinder finder;
    // Set before the search, so that a machine that is not found reads as Failed and not as the
    // status of an earlier open.
    lastOpenStatus_ = UsbOpenStatus::Failed;
    if (!finder.Find(productId_ != nullptr ? *productId_ : WideString(), index)) {
        channel_.reset();
        openedPath_.clear();
        return false;
    }
    // The channel held before is released only after the backend's open has returned; call Close
    // first where it must be gone by then.
    channel_ = CurrentUsbBackend().Open(finder.GetPath(), lastOpenStatus_);
    openedPath_ = channel_ ? finder.GetPath() : std::string();
    return channel_ != nullptr;
}

bool CK09USBDev::OpenPath(const std::string& path) {
    lastOpenStatus_ = UsbOpenStatus::Failed;
    channel_ = path.empty() ? nullptr : CurrentUsbBackend().Open(path, lastOpenStatus_);
    openedPath_ = channel_ ? path : std::string();
    return channel_ != nullptr;
}

// Both kinds of transfer work on every channel of this layer; the two opens stay
// apart because callers pair them with their transfers.
bool CK09USBDev::OpenOverlapped(int index) {
    return Open(index);
}

bool CK09USBDev::Close() {
    channel_.reset();
    openedPath_.clear();
    return true;
}

bool CK09USBDev::Write(const uint8_t* buffer, int length, int& written) {
    written = 0;
    size_t done = 0;
    // The length is tested before the cast, which would turn -1 into a huge size_t. The count is
    // handed back on failure too.
    const bool ok =
        channel_ && length >= 0 &&
        channel_->Write(buffer, static_cast<size_t>(length), done, kBlockingLimitMilliseconds);
    written = static_cast<int>(done);
    return ok;
}

bool CK09USBDev::Read(uint8_t* buffer, int length, int& read) {
    return ReadWithin(buffer, length, read, kBlockingLimitMilliseconds);
}

bool CK09USBDev::ReadWithin(uint8_t* buffer, int length, int& read, int64_t milliseconds) {
    read = 0;
    size_t done = 0;
    const bool ok = channel_ && length >= 0 &&
                    channel_->Read(buffer, static_cast<size_t>(length), done, milliseconds);
    read = static_cast<int>(done);
    return ok;
}

bool CK09USBDev::WriteTimed(const uint8_t* buffer, int length, int& written) {
    written = 0;
    size_t done = 0;
    const bool ok = channel_ && length >= 0 &&
                    channel_->WriteTries(buffer, static_cast<size_t>(length), done, kWriteTries);
    written = static_cast<int>(done);
    return ok;
}

bool CK09USBDev::ReadTimed(uint8_t* buffer, int length, int& read) {
    read = 0;
    size_t done = 0;
    const bool ok = channel_ && length >= 0 &&
                    channel_->ReadTries(buffer, static_cast<size_t>(length), done, kReadTries);
    read = static_cast<int>(done);
    return ok;
}

} // namespace fernwick
