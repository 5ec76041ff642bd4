#pragma once

// A byte source that the compressor reads from.

#include <cstddef>
#include <cstdint>

namespace fernwick {

class InputStream {
public:
    virtual ~InputStream() = default;
    // Reads up to `length` bytes: the count read, 0 at the end, -1 on a read error.
    virtual int64_t Read(uint8_t* data, size_t length) = 0;
};

} // namespace fernwick
