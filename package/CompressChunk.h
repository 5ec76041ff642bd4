#pragma once

// The chunks a split run cuts the input into, and the parse of one.

#include "package/CompressLayout.h"
#include "package/CompressWindow.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace fernwick::compress {

// Tokens of a chunk, 32 bits each: a run of literals (the bytes are in the
// chunk's view) or a match with its length above the ring bits and its distance
// in them.
constexpr uint32_t kLiteralRun = 0x80000000u;

// A chunk of the input and the parse made of it. Its parse starts at `start` and,
// unless the chunk is the last one, stops at the first token that begins at or
// past `limit`. `view` holds the input from the position `viewBase` on: what the
// parse rebuilds its window from, what it reads ahead and the literals' bytes.
struct Chunk {
    uint64_t start = 0;
    uint64_t limit = 0;
    uint64_t viewBase = 1;
    std::shared_ptr<const std::vector<uint8_t>> view;
    int ringBits = 0;   // where a match token's length begins
    bool final = false; // the input ends inside the view
    uint64_t size = 0;  // the input's length, when final
    std::vector<uint32_t> tokens;
    uint64_t end = 0;    // the position after the last token
    bool done = false;   // the parse is complete (guarded by the pool's lock)
    bool failed = false; // the parse ran out of storage (likewise)
};

// Parses a chunk. The window is rebuilt from the N + 2 bytes before its start
// (or from the true beginning when the chunk starts that early). With `join`,
// the parse ends as soon as it reaches a token start of that chunk's parse,
// from which on the two parses are the same, and takes over its tokens.
void ParseChunk(const Layout& layout, Window& window, Chunk& chunk, const Chunk* join);

} // namespace fernwick::compress
