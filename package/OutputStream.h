#pragma once

// A byte sink that load file sections are copied to.

#include <cstddef>
#include <cstdint>

namespace fernwick {

class OutputStream {
public:
    virtual ~OutputStream() = default;
    // Writes the bytes and returns how many were written; fewer means failure.
    virtual size_t Write(const uint8_t* data, size_t length) = 0;
};

} // namespace fernwick
