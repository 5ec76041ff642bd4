#pragma once

// What the configuration's reader silently ignores or reads in a way the package's
// author may not expect: a section or key given twice (only the first counts), a
// switch whose value is neither of its words, control characters in a value, and
// text that is not UTF-8. For the package maker's tool; the wizard reads the file
// as it always does.

#include <string>
#include <string_view>
#include <vector>

namespace fernwick {

// One sentence per finding, naming the line.
std::vector<std::string> LintConfiguration(std::string_view contents);

} // namespace fernwick
