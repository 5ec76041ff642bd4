#pragma once

// Texts with places for values: "%1" to "%9" in a string-table text stand for the
// values handed in, so that each language can put them where its sentence needs
// them ("The file %1 was written to %2."). Values are put in as they are: a "%2"
// inside a value (a drive's label, say) stays as it is.

#include "platform/os/WideText.h"

#include <vector>

namespace fernwick {

// `pattern` with each "%N" (N from 1 to 9) replaced by the N-th value; a "%N"
// without a value and any other "%" stay as they are.
WideString FillArguments(const WideString& pattern, const std::vector<WideString>& values);

} // namespace fernwick
