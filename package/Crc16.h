#pragma once

// CRC-16 with polynomial 0x1021, most significant bit first, no reflection and no
// final XOR (CRC-16/XMODEM when started from 0). Shared by the configuration
// signature, the load file sections and the machine link. Passing the previous
// result as `crc` continues the CRC over further data.

#include <cstddef>
#include <cstdint>

namespace fernwick {

uint16_t Crc16Update(const void* data, size_t length, uint16_t crc);

// The plain one-byte-at-a-time table form; the reference the fast paths must match.
uint16_t Crc16UpdateReference(const void* data, size_t length, uint16_t crc);

// Sixteen bytes per step through sixteen tables; portable.
uint16_t Crc16UpdateSliced(const void* data, size_t length, uint16_t crc);

// Folding with carry-less multiplication; only valid when Crc16HasCarryless().
uint16_t Crc16UpdateCarryless(const void* data, size_t length, uint16_t crc);
bool Crc16HasCarryless();

} // namespace fernwick
