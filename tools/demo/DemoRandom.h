#pragma once

// The pseudo-random numbers the demo files are drawn from.

#include <array>
#include <cstddef>
#include <cstdint>

namespace fernwick::demo {

// splitmix64: tiny, fast and fully specified, so the demo bytes are the same with
// every compiler and standard library.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t Next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A value in [0, bound); bound must be at least 1.
    uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(((Next() >> 32) * bound) >> 32); }
    int32_t Between(int32_t low, int32_t high) {
        return low + static_cast<int32_t>(Below(static_cast<uint32_t>(high - low + 1)));
    }
    bool Percent(uint32_t percent) { return Below(100) < percent; }
    template <typename T, size_t N>
    const T& Pick(const std::array<T, N>& items) {
        return items[Below(static_cast<uint32_t>(N))];
    }

private:
    uint64_t state_;
};

// Generators for different parts of one section draw from their own streams so
// that changing one part does not shift the bytes of every part after it.
inline uint64_t SubSeed(uint64_t seed, uint64_t salt) {
    return Random(seed ^ (salt * 0xD1B54A32D192ED03ULL)).Next();
}

} // namespace fernwick::demo
