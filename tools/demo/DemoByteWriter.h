#pragma once

// Writing the demo firmware's bytes in the machine's order, and where they lie in
// the machine's address space.

#include "package/ByteOrder.h"
#include "package/LoadFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fernwick::demo {

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * 1024;

// Appends bytes in the machine's (big-endian) order.
class ByteWriter {
public:
    explicit ByteWriter(size_t capacity) { bytes_.reserve(capacity); }

    uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
    void Byte(uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void Signed8(int value) { Byte(static_cast<uint8_t>(static_cast<int8_t>(value))); }
    void Big16(uint16_t value) {
        uint8_t bytes[2];
        WriteBigEndian16(bytes, value);
        bytes_.append(reinterpret_cast<const char*>(bytes), 2);
    }
    void Big32(uint32_t value) {
        uint8_t bytes[4];
        WriteBigEndian32(bytes, value);
        bytes_.append(reinterpret_cast<const char*>(bytes), 4);
    }
    void Chars(std::string_view text) { bytes_.append(text); }
    // A zero-terminated text.
    void Text(std::string_view text) {
        bytes_.append(text);
        bytes_.push_back('\0');
    }
    // A text in a field of fixed width, cut or padded with `pad`.
    void Field(std::string_view text, size_t width, char pad) {
        const size_t used = std::min(text.size(), width);
        bytes_.append(text.substr(0, used));
        bytes_.append(width - used, pad);
    }
    void Fill(size_t count, uint8_t value) { bytes_.append(count, static_cast<char>(value)); }
    void FillTo(size_t size, uint8_t value) {
        if (bytes_.size() < size) {
            Fill(size - bytes_.size(), value);
        }
    }
    void Align(size_t alignment, uint8_t value) {
        Fill((alignment - bytes_.size() % alignment) % alignment, value);
    }
    void PatchBig32(size_t offset, uint32_t value) {
        WriteBigEndian32(reinterpret_cast<uint8_t*>(bytes_.data()) + offset, value);
    }
    void Truncate(size_t size) { bytes_.resize(std::min(size, bytes_.size())); }
    // Exactly `size` bytes: cut, or padded with `fill`.
    std::string Finish(size_t size, uint8_t fill) {
        bytes_.resize(size, static_cast<char>(fill));
        return std::move(bytes_);
    }

private:
    std::string bytes_;
};

// Where a byte of a section lies in the machine's address space.
inline uint32_t MachineAddress(uint32_t sectionOffset) {
    return kMachineAddressBase + sectionOffset;
}

// Four characters as the big-endian word a header carries.
inline uint32_t Magic(std::string_view fourCharacters) {
    return ReadBigEndian32(reinterpret_cast<const uint8_t*>(fourCharacters.data()));
}

} // namespace fernwick::demo
