#pragma once

// The command-line parsing the project's programs share (fernwick-tool's
// commands, fernwick-sim, fernwick-wizard-preview): known flags, options with a
// value (as the next argument or after "=", --dir=DIR), "--" to end the options,
// and numbers of digits only within a range.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fernwick {

struct ParsedOptions {
    std::vector<std::string> positional;
    std::vector<std::string> flags;
    std::map<std::string, std::string> values;
    bool help = false; // --help or -h
};

// Splits `arguments` (without the program name). False with the reason on an
// unknown option, a missing value, or a value given to a flag (--json=x).
bool ParseOptions(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& knownFlags,
                  const std::vector<std::string>& knownValueOptions, ParsedOptions& parsed,
                  std::string& problem);

// A decimal number of digits only (no sign, no blanks) of at most `maximum`.
bool ParseDecimal(const std::string& text, uint32_t maximum, uint32_t& value);

} // namespace fernwick
