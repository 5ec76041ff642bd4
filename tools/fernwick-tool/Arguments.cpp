/*
 * Turns command-line text into checked values and failures into one line on stderr with an exit
 * code. The parsing and checking functions that take an exitCode set it only when they return
 * false, so a caller reads it only then and returns it. Text from outside should go through
 * Printable before it reaches Refuse, which prints its reason unchanged.
 */
#include "tools/fernwick-tool/Arguments.h"

#include "platform/os/EnvironmentText.h"
#include "platform/os/PathText.h"
#include "task/TaskController.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fernwick::tool {

int Refuse(const std::string& reason) {
    std::fprintf(stderr, "fernwick-tool: %s\n", reason.c_str());
    return kExitRefused;
}

// Names the command twice, the second time as the help call the user can type.
int UsageError(const std::string& command, const std::string& reason) {
    std::fprintf(stderr, "fernwick-tool %s: %s (see fernwick-tool %s --help)\n", command.c_str(),
                 reason.c_str(), command.c_str());
    return kExitUsage;
}

bool ParseArguments(const std::string& command, const Arguments& arguments,
                    const std::vector<std::string>& knownFlags,
                    const std::vector<std::string>& knownValueOptions, ParsedArguments& parsed,
                    int& exitCode) {
    std::string problem;
    if (!ParseOptions(arguments, knownFlags, knownValueOptions, parsed, problem)) {
        exitCode = UsageError(command, problem);
        return false;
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

// Words are stored as they are parsed, so a failure can leave the first ones overwritten; use the
// array only after true.
bool ParseVersionWords(const std::string& text, std::array<uint16_t, 4>& words) {
    size_t start = 0;
    for (int word = 0; word < 4; ++word) {
        const size_t dot = text.find('.', start);
        // The first three words must be followed by a dot and the last must not. "4.12.0" fails at
        // the third word, "4.12.0.0.1" at the fourth.
        if ((word < 3) == (dot == std::string::npos)) {
            return false;
        }
        uint32_t value = 0;
        if (!ParseDecimal(text.substr(start, dot == std::string::npos ? dot : dot - start), 0xFFFF,
                          value)) {
            return false;
        }
        words[word] = static_cast<uint16_t>(value);
        // After the last word `dot` is npos and this wraps to 0, which is harmless because the
        // loop ends.
        start = dot + 1;
    }
    return true;
}

// The prefix must be lower case, the digits may be either: pid_0E18 passes, PID_0e18 does not. The
// length test comes first and keeps begin() + 4 within the text.
bool IsProductIdText(const std::string& text) {
    if (text.size() != 8 || text.rfind("pid_", 0) != 0) {
        return false;
    }
    return std::all_of(text.begin() + 4, text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

Outcome CheckEmulatorFolder(const std::string& folder) {
    std::error_code error;
    // The error_code form does not throw, and links are followed, so a link to a folder is
    // accepted.
    const auto status = std::filesystem::status(PathFromUtf8(folder), error);
    if (!std::filesystem::exists(status)) {
        return Outcome::Failure("the emulator folder " + folder + " does not exist");
    }
    if (!std::filesystem::is_directory(status)) {
        return Outcome::Failure("the emulator folder " + folder + " is not a folder");
    }
    return {};
}

Outcome NoOtherProgramHoldsTheTasks() {
    TaskController probe(nullptr, nullptr);
    return probe.CheckOtherPrograms();
}

// Tests each option with count first, because operator[] on a missing key would add an empty
// entry. The environment is changed only after both checks pass.
bool CheckMachineOptions(const std::string& command, ParsedArguments& parsed, int& exitCode) {
    if (parsed.values.count("--pid") && !IsProductIdText(parsed.values["--pid"])) {
        exitCode = UsageError(command, "--pid takes the machines' product id text, pid_ and four "
                                       "hexadecimal digits (for example pid_0e18)");
        return false;
    }
    if (parsed.values.count("--emulator")) {
        if (const Outcome folder = CheckEmulatorFolder(parsed.values["--emulator"]); !folder) {
            exitCode = Refuse(Printable(folder.Message()));
            return false;
        }
        SetEnvironmentValue("FERNWICK_EMULATOR_DIR", parsed.values["--emulator"]);
    }
    return true;
}

// Escapes line breaks and tabs too, which keeps a message on one line. Backslashes are left alone,
// so the result is for reading and cannot be converted back.
std::string Printable(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // C1 controls are the two-byte UTF-8 sequences C2 80 to C2 9F.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) {
            // Steps over the C2 lead byte and shows only the second: C2 9B becomes \x9B. C2
            // followed by a byte outside 80 to 9F is ordinary text and is copied.
            const auto code = c1 ? static_cast<unsigned char>(text[++i]) : byte;
            shown += "\\x";
            shown += kDigits[code >> 4];
            shown += kDigits[code & 15];
        } else {
            shown += text[i];
        }
    }
    return shown;
}

// Both texts are passed as arguments, not as the format, so a percent sign in them prints as
// itself.
void PrintCommandHelp(const char* usage, const char* description, bool talksToMachines) {
    std::printf("usage: %s\n\n%s\n\n", usage, description);
    if (talksToMachines) {
        std::printf("Machines are found on USB, or, when FERNWICK_EMULATOR_DIR is set (or\n"
                    "--emulator DIR is given), among the emulated machines of fernwick-sim in\n"
                    "that folder.\n\n");
    }
    std::printf("Options take their value as the next argument or after \"=\"; \"--\" ends the\n"
                "options. Exit codes: 0 success, 1 a refused input (one line on stderr says\n"
                "why), 2 a usage error.\n");
}

} // namespace fernwick::tool
