/*
 * Codes a chunked input as one token stream while a pool parses the chunks. chunks_ holds them in
 * input order, the one being coded in front; Run emits its tokens, finds where its parse and the
 * next one agree, and goes on there in the next chunk. Reparse replaces a chunk whose parse was
 * not met, and TopUp refills the queue after each join.
 */
#include "package/SplitRun.h"

#include <algorithm>

namespace fernwick::compress {

bool SplitRun::Run(std::shared_ptr<Chunk> first) {
    chunks_.push_back(std::move(first));
    pool_.Submit(*chunks_.back());
    if (!TopUp()) {
        return false;
    }
    TokenCursor cursor(*chunks_.front());
    for (;;) {
        Chunk& current = *chunks_.front();
        if (!pool_.Wait(current)) {
            return false;
        }
        if (current.final) {
            return Emit(cursor, UINT64_MAX);
        }
        if (chunks_.size() < 2) {
            return false; // the input failed before the next chunk
        }
        Chunk& next = *chunks_[1];
        // Tokens that start before the next chunk does cannot be common to both, so they are coded
        // before waiting for its parse.
        if (!Emit(cursor, next.start) || !pool_.Wait(next)) {
            return false;
        }
        // Meet moves copies and codes nothing; `cursor` stays behind so that the tokens they pass
        // are still emitted up to the meeting point.
        TokenCursor ours = cursor;
        TokenCursor theirs(next);
        if (Meet(ours, theirs)) {
            if (!Emit(cursor, ours.Position())) {
                return false;
            }
            cursor = theirs;
        } else {
            if (!Emit(cursor, UINT64_MAX)) {
                return false;
            }
            chunks_[1] = Reparse(cursor.Position(), next);
            cursor = TokenCursor(*chunks_[1]);
        }
        chunks_.pop_front();
        if (!TopUp()) {
            return false;
        }
    }
}

bool SplitRun::TopUp() {
    while (chunks_.size() < inFlight_ && !reader_.Ended() &&
           (chunks_.size() < 2 || ViewBytes() < kViewBudget)) {
        std::shared_ptr<Chunk> chunk = reader_.Next();
        if (!chunk) {
            return false;
        }
        chunks_.push_back(std::move(chunk));
        pool_.Submit(*chunks_.back());
    }
    return true;
}

size_t SplitRun::ViewBytes() const {
    size_t bytes = 0;
    for (const auto& chunk : chunks_) {
        bytes += chunk->view->size();
    }
    return bytes;
}

// The cursor that is behind moves. Equality is tested before ours.AtEnd(), so a chunk that ends
// just where a token of the other starts still counts as met.
bool SplitRun::Meet(TokenCursor& ours, TokenCursor& theirs) {
    for (;;) {
        if (theirs.AtEnd()) {
            return false;
        }
        if (ours.Position() == theirs.Position()) {
            return true;
        }
        if (ours.Position() < theirs.Position()) {
            if (ours.AtEnd()) {
                return false;
            }
            ours.SkipTo(theirs.Position());
        } else {
            theirs.SkipTo(ours.Position());
        }
    }
}

std::shared_ptr<Chunk> SplitRun::Reparse(uint64_t from, const Chunk& next) {
    auto chunk = std::make_shared<Chunk>();
    chunk->start = from;
    chunk->limit = next.limit;
    chunk->viewBase = next.viewBase;
    chunk->view = next.view;
    chunk->ringBits = next.ringBits;
    chunk->final = next.final;
    chunk->size = next.size;
    if (!window_) {
        window_ = std::make_unique<Window>(layout_);
    }
    ParseChunk(layout_, *window_, *chunk, &next);
    // The chunk is never submitted to the pool, so it is marked done here, before Run waits on it
    // as the front chunk.
    chunk->done = true;
    return chunk;
}

bool SplitRun::Emit(TokenCursor& cursor, uint64_t until) {
    const Chunk& chunk = cursor.chunk();
    const uint8_t* bytes = chunk.view->data();
    while (!cursor.AtEnd() && cursor.Position() < until) {
        const uint64_t position = cursor.Position();
        const uint64_t read = position + layout_.maxMatch;
        coder_.Progress(chunk.final ? std::min(read, chunk.size) : read);
        // The token's first byte is number position + 1: with viewBase 41, position 100 gives
        // index 60. A match has its length above the ringBits low bits; with 13 of them, 40965 is
        // length 5 and distance 5.
        const uint32_t token = cursor.Current();
        const bool written =
            (token & kLiteralRun)
                ? coder_.Literal(bytes[position + 1 - chunk.viewBase])
                : coder_.Match(token >> layout_.ringBits, token & layout_.ringMask);
        if (!written) {
            return false;
        }
        cursor.Step();
    }
    return true;
}

} // namespace fernwick::compress
