// Feeds arbitrary bytes to OpenLoadFile through an in-memory file, and exercises
// every read of an accepted file.

#include "package/LoadFile.h"
#include "package/OutputStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

class NullStream : public fernwick::OutputStream {
public:
    // Claims every byte as written, so that a section is never cut short by the sink.
    size_t Write(const uint8_t*, size_t length) override { return length; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One memory file serves every input. It is cut to zero length first, or the tail of a longer
    // earlier input would remain behind a shorter one.
    static const int memory = memfd_create("loadfile", MFD_CLOEXEC);
    if (memory < 0 || ftruncate(memory, 0) != 0 ||
        pwrite(memory, data, size, 0) != static_cast<ssize_t>(size)) {
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(memory);
    std::string problem;
    auto file = fernwick::OpenLoadFile(path, &problem);
    if (!file) {
        return 0;
    }
    NullStream sink;
    std::vector<uint8_t> block(fernwick::kBlockSize);
    // Starts one below the first section index and ends one past the last, so both out-of-range
    // sides are tried too.
    for (int index = -1; index <= fernwick::kSectionCount; ++index) {
        const fernwick::SectionInfo section = file->GetSection(index);
        // Added in 64 bits: offset 0xFFFFFFF0 with length 0x20 gives 0x100000010, where a 32-bit
        // sum would wrap to 0x10 and pass.
        if (section.Present && static_cast<uint64_t>(section.Offset) + section.Length > size) {
            __builtin_trap(); // a section must lie inside the file
        }
        (void)file->ComputeSectionCrc(index);
        (void)file->WriteSectionTo(index, sink);
        uint16_t crc = 0;
        (void)file->ReadBlock(section.Offset, 1, block.data(), &crc);
    }
    (void)file->GetInfo();
    file->Close();
    return 0;
}
