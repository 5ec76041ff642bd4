#pragma once

// What the emulated machine's logic and its system side (sockets on Linux, named
// pipes on Windows) share: one connection from the host, and the real clock the
// emulator schedules by.

#include "tools/sim/MachineEmulator.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fernwick {

// Every reply and storing message is this long.
constexpr size_t kMessageSize = 64;

inline int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct MachineEmulator::Connection {
#ifdef _WIN32
    // The pipe instance and its read in progress (MachineEmulatorPipes.cpp).
    struct Pipe;
    Pipe* pipe = nullptr;
#else
    int descriptor = -1;
#endif
    // Messages to send at a real time, for the storing phase.
    std::vector<std::pair<int64_t, std::string>> scheduled;
    // The next storing message of a machine that stores forever (-1: none).
    int64_t storingForeverAt = -1;
};

} // namespace fernwick
