/*
 * Sorts a program's arguments into positionals, flags, option values and a help mark, and reads
 * bounded decimal numbers. ParseOptions goes through the arguments once, from left to right, and
 * stops at the first one it refuses, so parsed then holds what came before it. What a value means
 * is left to the caller, who can pass it on to ParseDecimal when it should be a number.
 */
#include "tools/options/CommandLine.h"

#include <algorithm>

namespace fernwick {

bool ParseOptions(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& knownFlags,
                  const std::vector<std::string>& knownValueOptions, ParsedOptions& parsed,
                  std::string& problem) {
    const auto isOneOf = [](const std::string& argument, const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), argument) != names.end();
    };
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const size_t equals = argument.find('=');
        // An argument is cut at its first = if it begins with --, so --dir=a=b gives --dir and
        // a=b, while a positional a=b stays whole.
        const std::string name = argument.rfind("--", 0) == 0 && equals != std::string::npos
                                     ? argument.substr(0, equals)
                                     : argument;
        if (optionsEnded) {
            parsed.positional.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            parsed.help = true;
        } else if (isOneOf(name, knownValueOptions)) {
            if (name != argument) {
                parsed.values[name] = argument.substr(equals + 1);
            } else if (i + 1 >= arguments.size()) {
                problem = argument + " needs a value";
                return false;
            } else {
                // The next argument is taken whatever it looks like, even --, and a repeated
                // option keeps its last value.
                parsed.values[argument] = arguments[++i];
            }
        } else if (isOneOf(argument, knownFlags)) {
            parsed.flags.push_back(argument);
        } else if (isOneOf(name, knownFlags)) {
            problem = name + " takes no value";
            return false;
        } else if (argument.size() > 1 && argument[0] == '-') {
            problem = "unknown option " + argument;
            return false;
        } else {
            // A lone - ends up here too.
            parsed.positional.push_back(argument);
        }
    }
    return true;
}

bool ParseDecimal(const std::string& text, uint32_t maximum, uint32_t& value) {
    // Ten digits reach 9999999999, which fits the 64-bit sum, so the range check can wait until
    // after the loop; leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number > maximum) {
        return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

} // namespace fernwick
