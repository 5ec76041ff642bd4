#pragma once

// Integer arithmetic for the demo tables, so that their bytes do not depend on the
// platform's floating-point library.

#include <cstdint>

namespace fernwick::demo {

// sin(2 pi phase / period) * amplitude, from Bhaskara's rational approximation in
// integers: the tables must not depend on the platform's floating-point library.
inline int32_t IntegerSine(uint32_t phase, uint32_t period, int32_t amplitude) {
    const uint64_t doubled = 2 * uint64_t{phase % period};
    const bool negative = doubled >= period;
    const uint64_t inHalf = negative ? doubled - period : doubled;
    // Degrees of the half turn, times 16.
    const int64_t x = static_cast<int64_t>(inHalf * 2880 / period);
    const int64_t product = x * (2880 - x);
    const int64_t value = amplitude * 4 * product / (40500 * 256 - product);
    return static_cast<int32_t>(negative ? -value : value);
}

inline uint32_t IntegerSquareRoot(uint64_t value) {
    uint64_t root = 0;
    for (uint64_t bit = uint64_t{1} << 62; bit != 0; bit >>= 2) {
        if (value >= root + bit) {
            value -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    return static_cast<uint32_t>(root);
}

} // namespace fernwick::demo
