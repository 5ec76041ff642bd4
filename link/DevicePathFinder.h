#pragma once

// Finds the device path of the index-th present machine interface whose path
// contains a product id text (case-sensitive, anywhere; an empty text matches
// every interface), counting in the platform's enumeration order. Every search
// enumerates afresh.

#include "platform/os/WideText.h"

#include <string>

namespace fernwick {

class DevicePathFinder {
public:
    bool Find(const WideString& productId, int index);
    const std::string& GetPath() const { return path_; }

private:
    std::string path_;
};

} // namespace fernwick
