#include "package/AdaptiveCode.h"

#include <functional>
#include <queue>
#include <utility>

namespace fernwick {

AdaptiveCode::AdaptiveCode(int symbolCount, int rebuildLimit, int halvingLimit)
    : symbolCount_(symbolCount), rebuildLimit_(rebuildLimit), halvingLimit_(halvingLimit),
      counts_(2 * symbolCount, 0), parent_(2 * symbolCount, -1), first_(2 * symbolCount, -1),
      second_(2 * symbolCount, -1), codes_(symbolCount, 0), lengths_(symbolCount, 0) {
    for (int symbol = 0; symbol < symbolCount_; ++symbol) {
        counts_[symbol] = 1;
    }
    Build();
}

void AdaptiveCode::Build() {
    // Taking the smallest (count, node number) pair each time is exactly "smallest
    // count, lowest number on a tie": inner nodes are numbered in the order made.
    using Entry = std::pair<uint64_t, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> unused;
    for (int symbol = 0; symbol < symbolCount_; ++symbol) {
        unused.emplace(counts_[symbol], symbol);
    }
    for (int inner = symbolCount_; inner < 2 * symbolCount_ - 1; ++inner) {
        const Entry firstChild = unused.top();
        unused.pop();
        const Entry secondChild = unused.top();
        unused.pop();
        counts_[inner] = firstChild.first + secondChild.first;
        first_[inner] = firstChild.second;
        second_[inner] = secondChild.second;
        parent_[firstChild.second] = inner;
        parent_[secondChild.second] = inner;
        unused.emplace(counts_[inner], inner);
    }
    const int root = Root();
    for (int symbol = 0; symbol < symbolCount_; ++symbol) {
        uint64_t code = 0;
        int length = 0;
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
    if (halvingCounter_ > halvingLimit_) {
        halvingCounter_ = 0;
        for (int node = 0; node < symbolCount_; ++node) {
            counts_[node] = counts_[node] / 2 == 0 ? 1 : counts_[node] / 2;
        }
    }
}

} // namespace fernwick
