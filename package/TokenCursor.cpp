/*
 * Builds token lists in which neighbouring literal runs are merged, both for single appends and
 * when the remainder of a chunk is copied.
 */
#include "package/TokenCursor.h"

namespace fernwick::compress {

void AppendLiterals(std::vector<uint32_t>& tokens, uint32_t count) {
    // Subtracting on the right keeps the sum from carrying into the flag bit.
    if (!tokens.empty() && (tokens.back() & kLiteralRun) &&
        (tokens.back() & ~kLiteralRun) <= ~kLiteralRun - count) {
        tokens.back() += count;
    } else {
        tokens.push_back(kLiteralRun | count);
    }
}

void TokenCursor::CopyRest(std::vector<uint32_t>& tokens) const {
    if (AtEnd()) {
        return;
    }
    size_t index = index_;
    // With 4 of 10 literals already stepped over, only 6 are appended.
    if (runDone_ > 0) {
        AppendLiterals(tokens, (Current() & ~kLiteralRun) - runDone_);
        ++index;
    }
    for (; index < chunk_->tokens.size(); ++index) {
        const uint32_t token = chunk_->tokens[index];
        if (token & kLiteralRun) {
            AppendLiterals(tokens, token & ~kLiteralRun);
        } else {
            tokens.push_back(token);
        }
    }
}

} // namespace fernwick::compress
