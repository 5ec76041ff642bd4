/*
 * Holds the CRC-16 functions for polynomial 0x1021 against each other in layers. The table-driven
 * reference is compared with fixed values and a bitwise loop, then the faster variants are
 * compared with the reference, so a failure in the first layer makes the later comparisons say
 * little. The third argument is the start value, and the result of one call can be the start of
 * the next. Test data come from a seeded generator, so each run sees the same bytes.
 */
#include "package/Crc16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fernwick {
namespace {

std::vector<uint8_t> PseudoRandomBytes(size_t count, uint64_t seed) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
        // A linear congruential step that wraps modulo 2^64. Its low bits repeat with short
        // periods, so the top eight are taken. Seed 1 gives 0x6C as the first byte.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        byte = static_cast<uint8_t>(seed >> 56);
    }
    return bytes;
}

// A bit-by-bit CRC written from the definition, independent of any table.
uint16_t BitwiseCrc(const uint8_t* data, size_t length, uint16_t crc) {
    for (size_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            // The cast drops the bit shifted out of position 15. A byte 0x01 from start 0 gives
            // 0x0100, reaches 0x8000 after seven shifts, and the eighth leaves 0x1021.
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

TEST(Crc16, KnownValuesOfTheXmodemParameters) {
    const struct {
        std::string input;
        uint16_t crc;
    } cases[] = {
        {"", 0x0000},
        {"123456789", 0x31C3},
        {"A", 0x58E5},
        {std::string(1, '\0'), 0x0000},
        {std::string(2, '\xFF'), 0x1D0F},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Crc16UpdateReference(c.input.data(), c.input.size(), 0), c.crc) << c.input;
        EXPECT_EQ(Crc16Update(c.input.data(), c.input.size(), 0), c.crc) << c.input;
    }
}

TEST(Crc16, ReferenceTableMatchesTheBitwiseDefinition) {
    const auto bytes = PseudoRandomBytes(4096, 1);
    for (const uint16_t start : {uint16_t{0x0000}, uint16_t{0xFFFF}, uint16_t{0x1234}}) {
        EXPECT_EQ(Crc16UpdateReference(bytes.data(), bytes.size(), start),
                  BitwiseCrc(bytes.data(), bytes.size(), start));
    }
}

TEST(Crc16, ContinuingEqualsOneCall) {
    const auto bytes = PseudoRandomBytes(10000, 2);
    const uint16_t whole = Crc16Update(bytes.data(), bytes.size(), 0);
    for (size_t split :
         {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{4096}, size_t{9999}}) {
        // A split of 0 needs an empty first call to hand back the start value.
        const uint16_t first = Crc16Update(bytes.data(), split, 0);
        EXPECT_EQ(Crc16Update(bytes.data() + split, bytes.size() - split, first), whole) << split;
    }
}

// Every fast path against the reference, over lengths around the block sizes of the
// fast paths (16, 64), at every alignment and with several start values.
TEST(Crc16, FastPathsMatchTheReferenceOnManyLengthsAndAlignments) {
    const auto bytes = PseudoRandomBytes(70000, 3);
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 300; ++length) {
        lengths.push_back(length);
    }
    for (size_t length : {511, 512, 513, 4095, 4096, 4097, 65535, 65536, 65537}) {
        lengths.push_back(length);
    }
    for (size_t length : lengths) {
        // Above 300 bytes only the offsets 0, 5, 10 and 15 are tried. The 70000 bytes cover the
        // furthest read, 15 + 65537.
        for (size_t alignment = 0; alignment < 16; alignment += (length > 300 ? 5 : 1)) {
            for (const uint16_t start : {uint16_t{0x0000}, uint16_t{0xFFFF}, uint16_t{0xA5C3}}) {
                const uint8_t* data = bytes.data() + alignment;
                const uint16_t expected = Crc16UpdateReference(data, length, start);
                ASSERT_EQ(Crc16UpdateSliced(data, length, start), expected)
                    << "sliced, length " << length << " alignment " << alignment;
                ASSERT_EQ(Crc16Update(data, length, start), expected)
                    << "dispatch, length " << length << " alignment " << alignment;
                // Where the check reports no support, this comparison is skipped and the test can
                // still pass.
                if (Crc16HasCarryless()) {
                    ASSERT_EQ(Crc16UpdateCarryless(data, length, start), expected)
                        << "carry-less, length " << length << " alignment " << alignment;
                }
            }
        }
    }
}

TEST(Crc16, FastPathsMatchOnDegenerateContents) {
    for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x01}}) {
        // 1000 bytes make fifteen 64-byte blocks, two of 16 and 8 bytes left over.
        const std::vector<uint8_t> bytes(1000, fill);
        EXPECT_EQ(Crc16Update(bytes.data(), bytes.size(), 0),
                  Crc16UpdateReference(bytes.data(), bytes.size(), 0))
            << int{fill};
    }
}

} // namespace
} // namespace fernwick
