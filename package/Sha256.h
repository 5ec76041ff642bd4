#pragma once

// SHA-256 (FIPS 180-4), for the update history's record of which files went
// where: a stream of bytes in, the 32-byte digest out, written as 64 lower-case
// hexadecimal digits.

#include "platform/os/Outcome.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fernwick {

class Sha256 {
public:
    Sha256();
    void Update(const uint8_t* data, size_t length);
    // The digest of everything given; the object is spent afterwards.
    std::array<uint8_t, 32> Finish();
    // Finish, in hexadecimal.
    std::string FinishHex();

private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> pending_{};
    size_t pendingLength_ = 0;
    uint64_t totalLength_ = 0;
};

// The SHA-256 of a whole file in hexadecimal. A failure names the file and where
// and why reading it failed ("cannot hash PATH: read failed at byte 4096:
// Input/output error"), or is the reason it does not open.
Outcome HashFile(const std::string& path, std::string& hex);
// HashFile with the reason in `problem` when given.
bool Sha256OfFile(const std::string& path, std::string& hex, std::string* problem = nullptr);

} // namespace fernwick
