#pragma once

#include <cstdint>

namespace fernwick::compress {

// Reads bytes from memory, for the parts of the input already gathered.
class MemorySource {
public:
    MemorySource(const uint8_t* begin, const uint8_t* end) : next_(begin), end_(end) {}
    int Next() { return next_ < end_ ? *next_++ : -1; }
    bool Failed() const { return false; }

private:
    const uint8_t* next_;
    const uint8_t* end_;
};

} // namespace fernwick::compress
