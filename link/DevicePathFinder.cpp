/*
 * Compares the product id as UTF-8 with the enumerated paths and counts matches from 0, so index 1
 * skips one match; a failed search leaves the stored path empty.
 */
#include "link/DevicePathFinder.h"

#include "platform/usb/UsbLink.h"

namespace fernwick {

bool DevicePathFinder::Find(const WideString& productId, int index) {
    path_.clear();
    if (index < 0) {
        return false;
    }
    const std::string text = Utf8FromWide(productId);
    int matches = 0;
    for (const std::string& path : CurrentUsbBackend().EnumeratePaths()) {
        if (path.find(text) == std::string::npos) {
            continue;
        }
        if (matches == index) {
            path_ = path;
            return true;
        }
        ++matches;
    }
    return false;
}

} // namespace fernwick
