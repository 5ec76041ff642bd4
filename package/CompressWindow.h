#pragma once

#include "package/CompressLayout.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace fernwick::compress {

// The match finder's storage. The ring is followed by a copy of its first
// maxMatch bytes, so that a comparison never wraps, and 8 bytes of slack for word
// reads. Positions count the bytes consumed (the data byte k sits at position
// k + 1, in ring slot (k + 1) mod N); `heads` holds the newest position of each
// hash (modulo 2^32) and `older` holds, per ring slot, how far back the next older
// position of the same hash lies, N when it is N or more. A chain is thereby
// exactly the positions of the last N with that hash, newest first: an entry
// that has fallen out of the window is not reached, just as if it had been
// unlinked when its slot was reused.
struct Window {
    explicit Window(const Layout& layout)
        : ring(layout.ringSize + layout.maxMatch + 8), heads(layout.ringSize),
          older(layout.ringSize), olderFar(new uint32_t[layout.ringSize]) {}

    std::vector<uint8_t> ring;
    std::vector<uint32_t> heads;
    // Distances below kFar are kept in 16 bits, so that the array a chain walk
    // jumps around in is half as large; the others are in olderFar, which is
    // written (and so takes memory) only where one occurs.
    static constexpr uint16_t kFar = 0xFFFF;
    std::vector<uint16_t> older;
    std::unique_ptr<uint32_t[]> olderFar;
};

} // namespace fernwick::compress
