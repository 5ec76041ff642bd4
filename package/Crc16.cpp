#include "package/Crc16.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FERNWICK_CRC_CARRYLESS 1
#endif

namespace fernwick {

namespace {

constexpr uint16_t kPolynomial = 0x1021;

// tables[k][b]: the CRC register after byte b followed by k zero bytes.
constexpr std::array<std::array<uint16_t, 256>, 16> MakeTables() {
    std::array<std::array<uint16_t, 256>, 16> tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        uint16_t crc = static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kPolynomial : crc << 1);
        }
        tables[0][byte] = crc;
    }
    for (size_t k = 1; k < 16; ++k) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const uint16_t previous = tables[k - 1][byte];
            tables[k][byte] = static_cast<uint16_t>(tables[0][previous >> 8] ^ (previous << 8));
        }
    }
    return tables;
}

constexpr auto kTables = MakeTables();

inline uint16_t TableStep(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>(kTables[0][(crc >> 8) ^ byte] ^ (crc << 8));
}

} // namespace

uint16_t Crc16UpdateReference(const void* data, size_t length, uint16_t crc) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
        crc = TableStep(crc, bytes[i]);
    }
    return crc;
}

uint16_t Crc16UpdateSliced(const void* data, size_t length, uint16_t crc) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length >= 16) {
        // The register enters through the first two bytes of the block.
        const uint8_t b0 = static_cast<uint8_t>(bytes[0] ^ (crc >> 8));
        const uint8_t b1 = static_cast<uint8_t>(bytes[1] ^ (crc & 0xFF));
        crc = static_cast<uint16_t>(
            kTables[15][b0] ^ kTables[14][b1] ^ kTables[13][bytes[2]] ^ kTables[12][bytes[3]] ^
            kTables[11][bytes[4]] ^ kTables[10][bytes[5]] ^ kTables[9][bytes[6]] ^
            kTables[8][bytes[7]] ^ kTables[7][bytes[8]] ^ kTables[6][bytes[9]] ^
            kTables[5][bytes[10]] ^ kTables[4][bytes[11]] ^ kTables[3][bytes[12]] ^
            kTables[2][bytes[13]] ^ kTables[1][bytes[14]] ^ kTables[0][bytes[15]]);
        bytes += 16;
        length -= 16;
    }
    return Crc16UpdateReference(bytes, length, crc);
}

#if FERNWICK_CRC_CARRYLESS

namespace {

// x^n mod P, for the folding constants.
constexpr uint64_t PowerModPolynomial(unsigned n) {
    uint32_t remainder = 1; // x^0
    for (unsigned i = 0; i < n; ++i) {
        remainder <<= 1;
        if (remainder & 0x10000) {
            remainder ^= 0x10000u | kPolynomial;
        }
    }
    return remainder;
}

// The message is read as one long polynomial, first bit highest. A 128-bit lane
// holds 16 message bytes with the first byte in its top bits, so that bit i of the
// lane is the coefficient of x^i. Folding a lane forward by d bits multiplies its
// high half by x^(d+64) mod P and its low half by x^d mod P; both products fit in
// 80 bits, so the folded lane stays congruent to the message modulo P.
constexpr uint64_t kFold128High = PowerModPolynomial(128 + 64);
constexpr uint64_t kFold128Low = PowerModPolynomial(128);
constexpr uint64_t kFold512High = PowerModPolynomial(512 + 64);
constexpr uint64_t kFold512Low = PowerModPolynomial(512);

__attribute__((target("pclmul,ssse3"))) inline __m128i LoadReversed(const uint8_t* bytes,
                                                                    __m128i reverse) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), reverse);
}

__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i lane, __m128i constants) {
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x11),
                         _mm_clmulepi64_si128(lane, constants, 0x00));
}

} // namespace

__attribute__((target("pclmul,ssse3"))) uint16_t Crc16UpdateCarryless(const void* data,
                                                                      size_t length, uint16_t crc) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (length < 64) {
        return Crc16UpdateSliced(bytes, length, crc);
    }
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i fold128 =
        _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
    const __m128i fold512 =
        _mm_set_epi64x(static_cast<long long>(kFold512High), static_cast<long long>(kFold512Low));

    __m128i lane0 = LoadReversed(bytes, reverse);
    __m128i lane1 = LoadReversed(bytes + 16, reverse);
    __m128i lane2 = LoadReversed(bytes + 32, reverse);
    __m128i lane3 = LoadReversed(bytes + 48, reverse);
    // The running CRC enters as the message's first 16 bits.
    lane0 = _mm_xor_si128(lane0, _mm_set_epi64x(static_cast<long long>(uint64_t{crc} << 48), 0));
    bytes += 64;
    length -= 64;

    while (length >= 64) {
        lane0 = _mm_xor_si128(Fold(lane0, fold512), LoadReversed(bytes, reverse));
        lane1 = _mm_xor_si128(Fold(lane1, fold512), LoadReversed(bytes + 16, reverse));
        lane2 = _mm_xor_si128(Fold(lane2, fold512), LoadReversed(bytes + 32, reverse));
        lane3 = _mm_xor_si128(Fold(lane3, fold512), LoadReversed(bytes + 48, reverse));
        bytes += 64;
        length -= 64;
    }
    __m128i lane = _mm_xor_si128(Fold(lane0, fold128), lane1);
    lane = _mm_xor_si128(Fold(lane, fold128), lane2);
    lane = _mm_xor_si128(Fold(lane, fold128), lane3);
    while (length >= 16) {
        lane = _mm_xor_si128(Fold(lane, fold128), LoadReversed(bytes, reverse));
        bytes += 16;
        length -= 16;
    }

    // The lane is now congruent to everything read so far; its CRC from 0, taken
    // over its 16 bytes in message order, is the CRC of all of it.
    alignas(16) uint8_t folded[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(lane, reverse));
    crc = Crc16UpdateSliced(folded, sizeof folded, 0);
    return Crc16UpdateSliced(bytes, length, crc);
}

bool Crc16HasCarryless() {
    static const bool supported =
        __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return supported;
}

#else

uint16_t Crc16UpdateCarryless(const void* data, size_t length, uint16_t crc) {
    return Crc16UpdateSliced(data, length, crc);
}

bool Crc16HasCarryless() {
    return false;
}

#endif

uint16_t Crc16Update(const void* data, size_t length, uint16_t crc) {
    if (length >= 64 && Crc16HasCarryless()) {
        return Crc16UpdateCarryless(data, length, crc);
    }
    return Crc16UpdateSliced(data, length, crc);
}

} // namespace fernwick
