#pragma once

#include "package/CompressChunk.h"

#include <cstdint>
#include <vector>

namespace fernwick::compress {

// A place in a chunk's tokens: every literal of a run is a token of its own.
class TokenCursor {
public:
    explicit TokenCursor(const Chunk& chunk) : chunk_(&chunk), position_(chunk.start) {}

    const Chunk& chunk() const { return *chunk_; }
    uint64_t Position() const { return AtEnd() ? chunk_->end : position_; }
    bool AtEnd() const { return index_ == chunk_->tokens.size(); }
    uint32_t Current() const { return chunk_->tokens[index_]; }

    void Step() {
        const uint32_t token = Current();
        if (token & kLiteralRun) {
            ++position_;
            if (++runDone_ == (token & ~kLiteralRun)) {
                ++index_;
                runDone_ = 0;
            }
        } else {
            position_ += token >> chunk_->ringBits;
            ++index_;
        }
    }

    // Moves on while the token starts before `target`.
    void SkipTo(uint64_t target) {
        while (!AtEnd() && position_ < target) {
            const uint32_t token = Current();
            if (token & kLiteralRun) {
                const uint64_t left = (token & ~kLiteralRun) - runDone_;
                if (target - position_ < left) {
                    runDone_ += static_cast<uint32_t>(target - position_);
                    position_ = target;
                    return;
                }
                position_ += left;
                ++index_;
                runDone_ = 0;
            } else {
                Step();
            }
        }
    }

    // Appends the tokens from here on to `tokens`.
    void CopyRest(std::vector<uint32_t>& tokens) const;

private:
    const Chunk* chunk_;
    size_t index_ = 0;
    uint32_t runDone_ = 0;
    uint64_t position_;
};

// Appends a run of `count` literals to `tokens`, lengthening the last run when
// it has room.
void AppendLiterals(std::vector<uint32_t>& tokens, uint32_t count);

} // namespace fernwick::compress
