#pragma once

// The sizes and the parse decision shared by every part of the stick file
// compressor (see CompressStream.h for the format).

#include "package/CompressStream.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace fernwick::compress {

inline int FloorLog2(uint32_t value) {
    return 31 - std::countl_zero(value);
}

// The sizes that follow from the parameters.
struct Layout {
    Layout(int candidates, const CompressionParameters& parameters)
        : chainLimit(std::max(candidates, 1)), maxMatch((1u << parameters.b) + 2),
          ringBits(parameters.c), ringSize(1u << parameters.c), ringMask(ringSize - 1),
          hashShift1(parameters.c / 2 - 4), hashShift2(parameters.c - 8) {}

    int chainLimit;
    uint32_t maxMatch;
    int ringBits;
    uint32_t ringSize;
    uint32_t ringMask;
    int hashShift1;
    int hashShift2;
};

// One parse decision: a literal (length 0) or a match of `length` bytes.
struct Token {
    uint32_t length;
    uint32_t distance;
    uint8_t literal;
};

} // namespace fernwick::compress
