#pragma once

// Where the emulated link's machines listen on Windows. A machine in the folder
// FERNWICK_EMULATOR_DIR is a marker file there, named as its device path (the
// name a socket has on Linux) and holding exactly kEmulatedMachineMarker (so that
// other files are not taken for machines, as files that are not sockets are not
// on Linux); while the file exists the machine listens on the message-mode named
// pipe
//   \\.\pipe\fernwick-<16 hex digits>-<device path>
// where the digits are the FNV-1a hash of the folder's full path in UTF-8, with
// backslashes, ASCII letters in lower case and no separator at the end, so that
// every spelling of one folder names the same pipes. The host and the emulator
// both take the name from here.

#include "platform/os/PathText.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace fernwick {

constexpr const char* kEmulatedMachineMarker = "fernwick emulated machine\r\n";

inline std::string EmulatedPipeName(const std::string& folder, const std::string& devicePath) {
    const std::filesystem::path given = PathFromUtf8(folder);
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(given, error).lexically_normal();
    if (error) {
        full = given;
    }
    std::string text = Utf8FromPath(full);
    for (char& c : text) {
        if (c == '/') {
            c = '\\';
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    while (text.size() > 1 && text.back() == '\\') {
        text.pop_back();
    }
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : text) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001b3ULL;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string digits(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) {
        digits[i] = kDigits[hash & 15];
    }
    return "\\\\.\\pipe\\fernwick-" + digits + "-" + devicePath;
}

} // namespace fernwick
