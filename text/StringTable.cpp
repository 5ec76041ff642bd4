/*
 * Turns a string id into a block number and a position among 16 entries, then walks the counted
 * entries of that block to reach it. The block is sought under the full language id first and then
 * under the primary language. What is found is copied into a new zero-terminated buffer.
 */
#include "text/StringTable.h"

#include <cstring>

namespace fernwick {

namespace {

const StringBlock* FindBlock(std::span<const StringBlock> blocks, uint16_t language,
                             uint16_t blockNumber) {
    for (const StringBlock& block : blocks) {
        if (block.language == language && block.blockNumber == blockNumber) {
            return &block;
        }
    }
    return nullptr;
}

} // namespace

std::unique_ptr<char16_t[]> FindStringInBlocks(std::span<const StringBlock> blocks,
                                               uint16_t language, unsigned id) {
    // Block numbers have 16 bits; a larger one would be cut by the cast below and hit a wrong
    // block. Id 130 gives block 9, index 2.
    if (id / 16 + 1 > 0xFFFF) {
        return nullptr;
    }
    const auto blockNumber = static_cast<uint16_t>(id / 16 + 1);
    const unsigned index = id % 16;
    const StringBlock* block = FindBlock(blocks, language, blockNumber);
    if (block == nullptr) {
        block = FindBlock(blocks, static_cast<uint16_t>(language & 0x3FF), blockNumber);
    }
    if (block == nullptr) {
        return nullptr;
    }
    // Walk the entries; an empty entry still takes its position. A block that ends
    // early (or whose count runs past its end) has no string there.
    size_t position = 0;
    for (unsigned entry = 0; entry <= index && position < block->size; ++entry) {
        const size_t count = block->data[position++];
        // Checked against the units left before the copy or the skip, so neither passes the
        // block's end.
        if (count > block->size - position) {
            return nullptr;
        }
        if (entry == index) {
            if (count == 0) {
                return nullptr;
            }
            auto text = std::make_unique<char16_t[]>(count + 1);
            for (size_t unit = 0; unit < count; ++unit) {
                text[unit] = static_cast<char16_t>(block->data[position + unit]);
            }
            text[count] = 0;
            return text;
        }
        position += count;
    }
    return nullptr;
}

} // namespace fernwick
