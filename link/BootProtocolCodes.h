#pragma once

// The numbers of the boot loader's protocol, in one place: the opcodes of the
// 64-byte commands, the status codes a machine answers with (byte 0 of every
// reply and message), and the flash addresses the sections are written to. The
// boot protocol (BootProtocol.cpp) builds its commands from them and the update
// sequence (UpdateSequence.cpp) reads the machines' messages with them.

#include <cstdint>

namespace fernwick::boot {

// Command opcodes (byte 0 of a command block).
constexpr uint8_t kReadInfo = 0xBB;
constexpr uint8_t kReadApplicationVersion = 0xEE;
constexpr uint8_t kSelectTransferMode = 0x99;
constexpr uint8_t kStoreVersion = 0xCC;
constexpr uint8_t kCheckVersion = 0xDD;
constexpr uint8_t kBeginTransfer = 0x55;
constexpr uint8_t kActivate = 0x77;

// Reply and message statuses (byte 0 of what a machine sends).
constexpr uint8_t kStatusTransferStarted = 1; // 0x55 taken: data chunks may follow
constexpr uint8_t kStatusTransferEnded = 2;   // the announced length has arrived
constexpr uint8_t kStatusStored = 3;          // the section is stored
constexpr uint8_t kStatusActivated = 4;
constexpr uint8_t kStatusChunkTaken = 6;
constexpr uint8_t kStatusStoring = 7; // still storing; bytes 1-4 may count what is stored
constexpr uint8_t kStatusInfo = 8;
constexpr uint8_t kStatusVersionStored = 9;
constexpr uint8_t kStatusVersionChecked = 10;
constexpr uint8_t kStatusApplicationVersion = 11;
constexpr uint8_t kStatusTransferMode = 12;
constexpr uint8_t kStatusActivatedAlternative = 0xDE;

// Where the sections go: the application at 0x80000, the system disk at the disk
// area's start and the user disk right after it; every other section at 0.
constexpr uint32_t kApplicationAddress = 0x80000;
constexpr uint32_t kDiskAddress = 0x900000;

// Data chunks carry at most this many bytes.
constexpr uint32_t kChunkSize = 4096;

} // namespace fernwick::boot
