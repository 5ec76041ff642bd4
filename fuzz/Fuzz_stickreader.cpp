// Feeds arbitrary bytes to the stick file reader: it must refuse or accept them
// without reading past its input, and an accepted file's entries must all check out.

#include "package/InputStream.h"
#include "package/StickFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

class BytesInput : public fernwick::InputStream {
public:
    BytesInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int64_t Read(uint8_t* out, size_t length) override {
        // Small pieces, so that the reader's refills are exercised too.
        const size_t count = std::min({length, size_ - position_, size_t{37}});
        std::memcpy(out, data_ + position_, count);
        position_ += count;
        return static_cast<int64_t>(count);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

class CountingSink : public fernwick::StickSectionSink {
public:
    bool Write(int, const uint8_t*, size_t length) override {
        bytes += length;
        return true;
    }
    uint64_t bytes = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BytesInput input(data, size);
    fernwick::StickFileCheck check;
    CountingSink sink;
    std::string problem;
    if (fernwick::CheckStickStream(input, check, &sink, problem)) {
        uint64_t total = 0;
        for (int entry = 0; entry < 8; ++entry) {
            total += check.header.entries[entry].length;
            if (!check.decoded[entry] || !check.crcMatches[entry]) {
                __builtin_trap();
            }
        }
        if (total != sink.bytes) {
            __builtin_trap();
        }
    } else if (problem.empty()) {
        __builtin_trap(); // every refusal says why
    }
    return 0;
}
