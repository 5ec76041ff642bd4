#pragma once

// String tables in the resource block format: strings are grouped in blocks of 16
// (block number = id / 16 + 1); a block holds 16 entries in id order, each a
// 16-bit count of UTF-16 code units followed by that many units, with no
// terminator; a count of 0 means the id has no string. One set of blocks per
// language id. The program's own tables are compiled from text/strings.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace fernwick {

struct StringBlock {
    uint16_t language;
    uint16_t blockNumber;
    const uint16_t* data;
    size_t size; // in 16-bit units
};

// The program's compiled tables.
std::span<const StringBlock> BuiltInStringBlocks();

// Looks an id up in `blocks` for `language`: the block of the language itself,
// else that of its primary language with the neutral sublanguage (language &
// 0x3FF). None when neither has the block or the entry is empty. The result is
// zero-terminated.
std::unique_ptr<char16_t[]> FindStringInBlocks(std::span<const StringBlock> blocks,
                                               uint16_t language, unsigned id);

} // namespace fernwick
