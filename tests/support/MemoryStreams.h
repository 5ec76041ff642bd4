#pragma once

// In-memory byte streams for tests: a sink that collects, and a source that can
// be told to fail at a given offset.

#include "package/InputStream.h"
#include "package/OutputStream.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace fernwick::test {

class MemoryOutput : public OutputStream {
public:
    size_t Write(const uint8_t* data, size_t length) override {
        bytes.append(reinterpret_cast<const char*>(data), length);
        return length;
    }
    std::string bytes;
};

class MemoryInput : public InputStream {
public:
    explicit MemoryInput(std::string bytes, size_t failAt = std::string::npos)
        : bytes_(std::move(bytes)), failAt_(failAt) {}
    int64_t Read(uint8_t* data, size_t length) override {
        if (position_ >= failAt_) {
            return -1;
        }
        const size_t end = std::min({bytes_.size(), position_ + length, failAt_});
        const size_t count = end - position_;
        std::memcpy(data, bytes_.data() + position_, count);
        position_ = end;
        return static_cast<int64_t>(count);
    }

private:
    std::string bytes_;
    size_t position_ = 0;
    size_t failAt_;
};

// Where two byte strings first differ, for readable failure messages.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            return "first difference at byte " + std::to_string(i);
        }
    }
    if (a.size() != b.size()) {
        return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    }
    return "equal";
}

} // namespace fernwick::test
