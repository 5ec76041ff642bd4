#pragma once

// One adaptive Huffman code of the stick file format: a count per symbol (1 at the
// start), a tree rebuilt from the counts after every `rebuildLimit + 1` symbols and
// counts halved after every `halvingLimit + 1` symbols. The writer and the reader
// of stick files update it identically after each symbol.
//
// Tree build: nodes 0..A-1 are the symbols; inner nodes are numbered A, A+1, ... in
// the order they are made, each joining the two unused nodes of smallest count (the
// lower number first on a tie) as its first and second child. The root is 2A-2. A
// symbol's code is the path from the root, 0 for a first child, 1 for a second.

#include <cstdint>
#include <vector>

namespace fernwick {

class AdaptiveCode {
public:
    AdaptiveCode(int symbolCount, int rebuildLimit, int halvingLimit);

    // The code of a symbol: its bits with the one nearest the root highest.
    uint64_t Code(int symbol) const { return codes_[symbol]; }
    int CodeLength(int symbol) const { return lengths_[symbol]; }

    // Counts the symbol just coded, rebuilding and halving as the limits say.
    void Update(int symbol);

    int SymbolCount() const { return symbolCount_; }
    int Root() const { return 2 * symbolCount_ - 2; }
    // The child of an inner node: bit 0 the first, bit 1 the second.
    int Child(int node, int bit) const { return bit ? second_[node] : first_[node]; }

private:
    void Build();

    int symbolCount_;
    int rebuildLimit_;
    int halvingLimit_;
    int rebuildCounter_ = 0;
    int halvingCounter_ = 0;
    std::vector<uint64_t> counts_; // per node
    std::vector<int> parent_;
    std::vector<int> first_;
    std::vector<int> second_;
    std::vector<int> order_;      // symbols by (count, number), for the build
    std::vector<uint64_t> codes_; // per symbol, cached at each build
    std::vector<uint8_t> lengths_;
};

} // namespace fernwick
