/*
 * Turns symbol counts into prefix codes that keep adapting as symbols are coded. The constructor
 * seeds the counts and builds the first tree; Update then counts one symbol at a time and calls
 * Build when it is due. Between builds the cached codes stay fixed even though the counts move on,
 * so both ends of a stream must make the same Update calls in the same order.
 */
#include "package/AdaptiveCode.h"

#include <algorithm>

namespace fernwick {

AdaptiveCode::AdaptiveCode(int symbolCount, int rebuildLimit, int halvingLimit)
    : symbolCount_(symbolCount), rebuildLimit_(rebuildLimit), halvingLimit_(halvingLimit),
      counts_(2 * symbolCount, 0), parent_(2 * symbolCount, -1), first_(2 * symbolCount, -1),
      second_(2 * symbolCount, -1), order_(symbolCount, 0), codes_(symbolCount, 0),
      lengths_(symbolCount, 0) {
    // A count of 1 gives symbols that have not occurred yet a place in the tree, and so a code.
    for (int symbol = 0; symbol < symbolCount_; ++symbol) {
        counts_[symbol] = 1;
    }
    Build();
}

void AdaptiveCode::Build() {
    // Always joining the two unused nodes of smallest (count, number): the symbols
    // sorted that way form one queue; inner nodes are made with counts that never
    // decrease and numbers that grow, so they form a second sorted queue, and the
    // smaller of the two queue heads is the smallest unused node.
    for (int symbol = 0; symbol < symbolCount_; ++symbol) {
        order_[symbol] = symbol;
    }
    std::sort(order_.begin(), order_.end(), [this](int a, int b) {
        return counts_[a] != counts_[b] ? counts_[a] < counts_[b] : a < b;
    });
    int nextLeaf = 0;
    int nextInner = symbolCount_;
    const auto takeSmallest = [&](int made) {
        const bool leafLeft = nextLeaf < symbolCount_;
        const bool innerLeft = nextInner < made;
        if (leafLeft && innerLeft) {
            const int leaf = order_[nextLeaf];
            // A leaf's number is below symbolCount_ and an inner node's is not, so on equal counts
            // the leaf goes first.
            const bool leafFirst = counts_[leaf] != counts_[nextInner]
                                       ? counts_[leaf] < counts_[nextInner]
                                       : leaf < nextInner;
            return leafFirst ? order_[nextLeaf++] : nextInner++;
        }
        return leafLeft ? order_[nextLeaf++] : nextInner++;
    };
    // With three symbols of count 1, node 3 joins 0 and 1, then node 4, the root, joins 2 (count
    // 1) and 3 (count 2). The codes become 0 for symbol 2, 10 for symbol 0 and 11 for symbol 1.
    for (int inner = symbolCount_; inner < 2 * symbolCount_ - 1; ++inner) {
        const int firstChild = takeSmallest(inner);
        const int secondChild = takeSmallest(inner);
        counts_[inner] = counts_[firstChild] + counts_[secondChild];
        first_[inner] = firstChild;
        second_[inner] = secondChild;
        parent_[firstChild] = inner;
        parent_[secondChild] = inner;
    }
    const int root = Root();
    for (int symbol = 0; symbol < symbolCount_; ++symbol) {
        uint64_t code = 0;
        int length = 0;
        // The climb meets the code's last bit first, so each step up sets a higher bit.
        for (int node = symbol; node != root; node = parent_[node]) {
            if (second_[parent_[node]] == node) {
                code |= uint64_t{1} << length;
            }
            ++length;
        }
        codes_[symbol] = code;
        lengths_[symbol] = static_cast<uint8_t>(length);
    }
}

void AdaptiveCode::Update(int symbol) {
    ++counts_[symbol];
    ++rebuildCounter_;
    ++halvingCounter_;
    if (rebuildCounter_ > rebuildLimit_) {
        rebuildCounter_ = 0;
        Build();
    }
    // Halving comes after the rebuild, so when both fall due in one call the tree uses the full
    // counts; the halved ones take effect at the next Build.
    if (halvingCounter_ > halvingLimit_) {
        halvingCounter_ = 0;
        for (int node = 0; node < symbolCount_; ++node) {
            counts_[node] = counts_[node] / 2 == 0 ? 1 : counts_[node] / 2;
        }
    }
}

} // namespace fernwick
