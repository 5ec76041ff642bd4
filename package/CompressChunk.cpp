/*
 * Parses one chunk into packed tokens. It first runs the parser over the bytes before the chunk to
 * fill the window, then takes one token at a time until the limit, the end of the input, or a
 * token start shared with the joined parse. The done and failed flags are left to the caller.
 */
#include "package/CompressChunk.h"

#include "package/LzParser.h"
#include "package/MemorySource.h"
#include "package/TokenCursor.h"

#include <optional>

namespace fernwick::compress {

void ParseChunk(const Layout& layout, Window& window, Chunk& chunk, const Chunk* join) {
    const uint64_t rebuild = uint64_t{layout.ringSize} + 2;
    const uint64_t from = chunk.start > rebuild ? chunk.start - rebuild : 0;
    const std::vector<uint8_t>& view = *chunk.view;
    // Byte from + 1 is the first one read; in a view made by ChunkReader it lies at index 0.
    MemorySource source(view.data() + (from + 1 - chunk.viewBase), view.data() + view.size());
    LzParser<MemorySource> parser(layout, window, source);
    parser.Begin(from);
    parser.SkipTo(chunk.start);
    std::optional<TokenCursor> other;
    if (join != nullptr) {
        other.emplace(*join);
    }
    while (parser.ReadAhead() >= 1 && (chunk.final || parser.Position() < chunk.limit)) {
        if (other) {
            other->SkipTo(parser.Position());
            if (!other->AtEnd() && other->Position() == parser.Position()) {
                other->CopyRest(chunk.tokens);
                // The copied tokens run to the other parse's end, so its end applies here too.
                chunk.end = join->end;
                return;
            }
        }
        const Token token = parser.Decide();
        if (token.length == 0) {
            AppendLiterals(chunk.tokens, 1);
            parser.Consume(1);
        } else {
            // With 12 ring bits, length 5 and distance 3 pack to 5 * 4096 + 3 = 20483.
            chunk.tokens.push_back(token.length << layout.ringBits | token.distance);
            parser.Consume(token.length);
        }
    }
    chunk.end = parser.Position();
}

} // namespace fernwick::compress
