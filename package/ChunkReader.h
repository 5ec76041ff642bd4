#pragma once

#include "package/CompressChunk.h"
#include "package/CompressLayout.h"
#include "package/CompressStream.h"
#include "package/InputStream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace fernwick::compress {

// Cuts the input into chunks. Each view reaches N + 1 bytes back from the chunk's
// start, for the window, and 2 maximum match lengths past its limit, which is
// what the parse reads ahead while its last token is consumed; a chunk whose view
// the input does not fill is the final one and gets the rest of the input.
class ChunkReader {
public:
    ChunkReader(const Layout& layout, const CompressionSplit& split, InputStream& input)
        : layout_(layout), split_(split), input_(input) {}

    // The next chunk, or none after the final one or on a read error.
    std::shared_ptr<Chunk> Next();

    bool Ended() const { return ended_; }

private:
    uint64_t ViewBase(uint64_t start) const {
        const uint64_t back = uint64_t{layout_.ringSize} + 1;
        return start > back ? start - back : 1;
    }

    // Inside a long run of one byte value, the parses on both sides of a cut take
    // maximum matches at phases that need not agree, and so would not meet before
    // the run ends. A cut that falls into such a run is moved to the run's last
    // byte (by at most 4 chunk sizes): the run costs little to parse, and the next
    // chunk starts where the two parses meet again soon. False on a read error.
    bool PastRun(uint64_t& cut);

    // Reads until the input up to (not including) position `end` is gathered or
    // the input ends. False on a read error.
    bool Fill(uint64_t end);

    const Layout& layout_;
    const CompressionSplit& split_;
    InputStream& input_;
    std::vector<uint8_t> pending_; // the input from position pendingBase_ on
    uint64_t pendingBase_ = 1;
    uint64_t nextStart_ = 0;
    bool inputEnded_ = false;
    bool ended_ = false;
    bool failed_ = false;
};

} // namespace fernwick::compress
