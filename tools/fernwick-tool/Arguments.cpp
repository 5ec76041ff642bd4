#include "tools/fernwick-tool/Arguments.h"

#include <algorithm>
#include <cstdio>

namespace fernwick::tool {

int Refuse(const std::string& reason) {
    std::fprintf(stderr, "fernwick-tool: %s\n", reason.c_str());
    return kExitRefused;
}

int UsageError(const std::string& command, const std::string& reason) {
    std::fprintf(stderr, "fernwick-tool %s: %s (see fernwick-tool %s --help)\n", command.c_str(),
                 reason.c_str(), command.c_str());
    return kExitUsage;
}

bool ParseArguments(const std::string& command, const Arguments& arguments,
                    const std::vector<std::string>& knownFlags,
                    const std::vector<std::string>& knownValueOptions, ParsedArguments& parsed,
                    int& exitCode) {
    const auto isOneOf = [](const std::string& argument, const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), argument) != names.end();
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            parsed.help = true;
        } else if (isOneOf(argument, knownValueOptions)) {
            if (i + 1 >= arguments.size()) {
                exitCode = UsageError(command, argument + " needs a value");
                return false;
            }
            parsed.values[argument] = arguments[++i];
        } else if (isOneOf(argument, knownFlags)) {
            parsed.flags.push_back(argument);
        } else if (argument.size() > 1 && argument[0] == '-') {
            exitCode = UsageError(command, "unknown option " + argument);
            return false;
        } else {
            parsed.positional.push_back(argument);
        }
    }
    return true;
}

bool HasFlag(const ParsedArguments& parsed, const std::string& flag) {
    for (const std::string& given : parsed.flags) {
        if (given == flag) {
            return true;
        }
    }
    return false;
}

} // namespace fernwick::tool
