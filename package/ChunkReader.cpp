/*
 * Cuts a sequential input into chunks whose views overlap. Next proposes a cut, lets PastRun move
 * it, gathers bytes through Fill up to the view's end, and hands them over while keeping the tail
 * for the following chunk. Positions count from 1 for the first input byte, and pending_[0] is the
 * byte at pendingBase_. After the final chunk or a read error, Next keeps returning null.
 */
#include "package/ChunkReader.h"

#include <algorithm>

namespace fernwick::compress {

std::shared_ptr<Chunk> ChunkReader::Next() {
    if (ended_ || failed_) {
        return nullptr;
    }
    auto chunk = std::make_shared<Chunk>();
    chunk->start = nextStart_;
    chunk->viewBase = ViewBase(nextStart_);
    chunk->ringBits = layout_.ringBits;
    uint64_t cut = nextStart_ + split_.chunkSize;
    if (!PastRun(cut)) {
        failed_ = true;
        return nullptr;
    }
    // The next chunk starts at the cut while this one parses on for the overlap, giving the two
    // parses a stretch in which to meet.
    chunk->limit = cut + split_.overlap;
    const uint64_t viewEnd = chunk->limit + 2 * uint64_t{layout_.maxMatch};
    if (!Fill(viewEnd)) {
        failed_ = true;
        return nullptr;
    }
    const uint64_t available = pendingBase_ + pending_.size();
    // An input ending exactly at viewEnd still fills the view, so this chunk is not final and
    // another follows.
    chunk->final = available < viewEnd;
    const uint64_t end = std::min(available, viewEnd);
    // The gathered input becomes the view (it starts at the view's base, as
    // pendingBase_ always follows the next chunk's); the next chunk keeps the
    // part it shares with this one and what was read beyond.
    std::vector<uint8_t> rest;
    if (chunk->final) {
        // available is one past the last byte, and the first byte is at position 1, hence the
        // minus one.
        chunk->size = available - 1;
        ended_ = true;
    } else {
        nextStart_ = cut;
        const uint64_t keep = ViewBase(nextStart_);
        // Copied before pending_ is trimmed below, since PastRun may have read beyond this view
        // and those bytes belong to later chunks.
        rest.assign(pending_.begin() + static_cast<ptrdiff_t>(keep - pendingBase_), pending_.end());
        pendingBase_ = keep;
    }
    // pendingBase_ may already be the next chunk's here, so the length is taken from viewBase.
    pending_.resize(end - chunk->viewBase);
    pending_.shrink_to_fit();
    chunk->view = std::make_shared<const std::vector<uint8_t>>(std::move(pending_));
    pending_ = std::move(rest);
    return chunk;
}

bool ChunkReader::PastRun(uint64_t& cut) {
    // A run counts as long only if it covers the cut and the reach bytes after it: with a maxMatch
    // of 100, 209 equal bytes.
    const uint64_t reach = 2 * uint64_t{layout_.maxMatch} + 8;
    if (!Fill(cut + reach + 1)) {
        return false;
    }
    if (pendingBase_ + pending_.size() <= cut + reach) {
        return true; // the input ends soon after the cut
    }
    const auto at = [this](uint64_t position) { return pending_[position - pendingBase_]; };
    const uint8_t value = at(cut);
    for (uint64_t position = cut + 1; position <= cut + reach; ++position) {
        if (at(position) != value) {
            return true;
        }
    }
    const uint64_t furthest = cut + 4 * uint64_t{split_.chunkSize};
    uint64_t position = cut + reach + 1;
    for (;;) {
        if (!Fill(std::min(position + 64 * 1024, furthest + 1))) {
            return false;
        }
        const uint64_t available = std::min(pendingBase_ + pending_.size(), furthest + 1);
        const auto begin = pending_.begin() + static_cast<ptrdiff_t>(position - pendingBase_);
        const auto end = pending_.begin() + static_cast<ptrdiff_t>(available - pendingBase_);
        const auto other = std::find_if(begin, end, [value](uint8_t b) { return b != value; });
        position += static_cast<uint64_t>(other - begin);
        const bool inputEnded = inputEnded_ && position == pendingBase_ + pending_.size();
        if (other != end || position > furthest || inputEnded) {
            // position is now the first byte past the run or past the allowed distance. If the
            // run's last byte is 5000, position is 5001 and the cut becomes 5000.
            cut = position - 1;
            return true;
        }
    }
}

bool ChunkReader::Fill(uint64_t end) {
    constexpr size_t kPiece = 64 * 1024;
    while (!inputEnded_ && pendingBase_ + pending_.size() < end) {
        const size_t had = pending_.size();
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(kPiece, end - (pendingBase_ + had)));
        pending_.resize(had + want);
        const int64_t got = input_.Read(pending_.data() + had, want);
        // Trims the buffer to the bytes that arrived; a short read just goes round the loop again,
        // and only a read of 0 marks the end.
        pending_.resize(had + static_cast<size_t>(std::max<int64_t>(got, 0)));
        if (got < 0) {
            return false;
        }
        inputEnded_ = got == 0;
    }
    return true;
}

} // namespace fernwick::compress
