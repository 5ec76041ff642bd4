#pragma once

#include "package/ChunkPool.h"
#include "package/ChunkReader.h"
#include "package/CompressChunk.h"
#include "package/CompressCoder.h"
#include "package/CompressLayout.h"
#include "package/CompressWindow.h"
#include "package/TokenCursor.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace fernwick::compress {

// A split run after its first chunk has shown that there is more than one. The
// calling thread reads the input into chunks, codes the tokens in order and joins
// each chunk's parse to the next one's at their first common token start, both
// being the parse a single run would make from there on. When they do not meet
// within the overlap, it parses on itself from where the earlier one ended until
// they do.
class SplitRun {
public:
    SplitRun(const Layout& layout, CompressCoder& coder, ChunkReader& reader, ChunkPool& pool)
        : layout_(layout), coder_(coder), reader_(reader), pool_(pool),
          inFlight_(static_cast<size_t>(pool.Workers()) + 2) {}
    // The workers may still be parsing chunks this run holds.
    ~SplitRun() { pool_.Stop(); }
    SplitRun(const SplitRun&) = delete;
    SplitRun& operator=(const SplitRun&) = delete;

    bool Run(std::shared_ptr<Chunk> first);

private:
    // Keeps the workers supplied. The views in flight stay within kViewBudget,
    // except that the two chunks a join needs are always there: a chunk whose cut
    // moved past a long run has a view of up to 5 chunk sizes.
    bool TopUp();

    size_t ViewBytes() const;

    // Moves both cursors on to their first common token start; false when one
    // of them runs out first.
    static bool Meet(TokenCursor& ours, TokenCursor& theirs);

    // The parse of `next`'s chunk from `from`, a token start of the true parse,
    // on the calling thread; it takes over `next`'s tokens where it meets them.
    std::shared_ptr<Chunk> Reparse(uint64_t from, const Chunk& next);

    // Codes the tokens from the cursor on while they start before `until`.
    bool Emit(TokenCursor& cursor, uint64_t until);

    static constexpr size_t kViewBudget = 8 << 20;

    const Layout& layout_;
    CompressCoder& coder_;
    ChunkReader& reader_;
    ChunkPool& pool_;
    const size_t inFlight_;
    std::deque<std::shared_ptr<Chunk>> chunks_;
    std::unique_ptr<Window> window_; // for parses on the calling thread
};

} // namespace fernwick::compress
