// Starting a program on Windows: CreateProcessW with the arguments quoted the way
// the C runtime of the started program splits them again, detached from this
// console, inheriting no handle, not waited for.

#include "platform/os/Launch.h"

#include "platform/os/EnvironmentText.h"

#include "platform/os/PathText.h"
#include "platform/os/WindowsWideText.h"

#include <windows.h>

#include <cwchar>

namespace fernwick {

namespace {

bool IsExecutableFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(WindowsWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A bare name as Windows finds a program: with the extensions of PATHEXT tried
// when it has none of its own.
std::string WithExtension(const std::string& path) {
    if (IsExecutableFile(path)) {
        return path;
    }
    const size_t separator = LastSeparator(path);
    if (path.find('.', separator == std::string::npos ? 0 : separator) != std::string::npos) {
        return {};
    }
    for (const char* extension : {".exe", ".com"}) {
        if (IsExecutableFile(path + extension)) {
            return path + extension;
        }
    }
    return {};
}

} // namespace

std::string QuoteWindowsArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    // Backslashes are literal except before a quote: there each one is doubled,
    // and so are those before the closing quote.
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string ResolveProgram(const std::string& name) {
    if (name.empty()) {
        return {};
    }
    if (name.find_first_of("\\/:") != std::string::npos) {
        std::string path = name;
        if (!IsAbsolutePath(path)) {
            wchar_t here[MAX_PATH * 4];
            const DWORD length = ::GetCurrentDirectoryW(MAX_PATH * 4, here);
            if (length == 0 || length >= MAX_PATH * 4) {
                return {};
            }
            path = JoinPath(Utf8FromWindowsWide(std::wstring(here, length)), path);
        }
        return WithExtension(path);
    }
    const std::string list = EnvironmentValue("PATH").value_or(std::string());
    for (size_t start = 0;;) {
        const size_t end = list.find(';', start);
        const std::string folder = list.substr(start, end - start);
        // Only absolute folders: an empty or relative entry would mean this
        // process's folder, which is not where a user's program is looked for.
        if (IsAbsolutePath(folder)) {
            if (std::string found = WithExtension(JoinPath(folder, name)); !found.empty()) {
                return found;
            }
        }
        if (end == std::string::npos) {
            return {};
        }
        start = end + 1;
    }
}

bool LaunchDetached(const std::vector<std::string>& arguments, const std::string& workingFolder) {
    if (arguments.empty()) {
        return false;
    }
    // Resolved here, against this process's folder, before the program gets its own.
    const std::string program = ResolveProgram(arguments[0]);
    if (program.empty()) {
        return false;
    }
    std::string line = QuoteWindowsArgument(program);
    for (size_t i = 1; i < arguments.size(); ++i) {
        line += " " + QuoteWindowsArgument(arguments[i]);
    }
    std::wstring commandLine = WindowsWide(line);
    const std::wstring folder = WindowsWide(workingFolder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // The program file is named on its own too, so no search of the command
    // line's first word can pick another one.
    if (!::CreateProcessW(WindowsWide(program).c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT,
                          nullptr, workingFolder.empty() ? nullptr : folder.c_str(), &startup,
                          &started)) {
        return false;
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return true;
}

} // namespace fernwick
