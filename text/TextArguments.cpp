#include "text/TextArguments.h"

namespace fernwick {

WideString FillArguments(const WideString& pattern, const std::vector<WideString>& values) {
    WideString text;
    text.reserve(pattern.size());
    // One pass over the pattern: what a value brings in is never looked at again.
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] >= u'1' &&
            pattern[i + 1] <= u'9') {
            const size_t index = static_cast<size_t>(pattern[i + 1] - u'1');
            if (index < values.size()) {
                text += values[index];
                ++i;
                continue;
            }
        }
        text += pattern[i];
    }
    return text;
}

} // namespace fernwick
