#pragma once

// SHA-256 (FIPS 180-4), for the update history's record of which files went
// where: a stream of bytes in, the 32-byte digest out, written as 64 lower-case
// hexadecimal digits.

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

// The SHA-256 of a whole file in hexadecimal; false (with the system's reason in
// `problem`) when it cannot be read.
bool Sha256OfFile(const std::string& path, std::string& hex, std::string* problem = nullptr);

} // namespace fernwick
