/*
 * Converts 16- and 32-bit unsigned numbers to and from bytes with shifts, so the result depends
 * neither on the host's byte order nor on the pointer's alignment. The caller provides the 2 or 4
 * bytes at p; no length is checked.
 */
#pragma once

// Reading and writing numbers of a fixed byte order in byte buffers.

#include <cstdint>

namespace fernwick {

inline uint16_t ReadLittleEndian16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t ReadLittleEndian32(const uint8_t* p) {
    // Each byte is widened to uint32_t first, because a top byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint16_t ReadBigEndian16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t ReadBigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline void WriteLittleEndian16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}
inline void WriteLittleEndian32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}
inline void WriteBigEndian16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}
inline void WriteBigEndian32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        // The shifts run 24, 16, 8, 0, so 0x12345678 is stored as 12 34 56 78.
        p[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

} // namespace fernwick
