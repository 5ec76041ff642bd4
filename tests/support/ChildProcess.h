#pragma once

// Starting the programs under test on Windows, where there is no shell to hand a
// line to: CreateProcessW with each argument quoted the way the started program's
// C runtime splits it again, standard output and error into given files, and
// environment settings of its own on top of this process's.

#ifdef _WIN32

#include "platform/os/Launch.h"
#include "platform/os/WideText.h"

#include <windows.h>

#include <cwctype>
#include <string>
#include <utility>
#include <vector>

namespace fernwick::test {

inline std::wstring WideArgument(const std::string& text) {
    const WideString wide = WideFromUtf8(text);
    return std::wstring(wide.begin(), wide.end());
}

// A program built beside the tests. The build names it relative to the test
// program's folder (the build machine's absolute paths mean nothing where the
// tests run), so it is found wherever the build folder is.
inline std::string BuiltProgram(const std::string& path) {
    if (path.empty() || path[0] == '/' || path.find(':') != std::string::npos) {
        return path;
    }
    wchar_t self[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::wstring folder(self, length);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    const std::u16string wide(folder.begin(), folder.end());
    return Utf8FromWide(wide) + path;
}

// This process's environment with `settings` ("NAME=value" each) put in place of
// the variables of the same names (which Windows compares without case), as the
// block CreateProcessW takes.
inline std::wstring EnvironmentBlock(const std::vector<std::string>& settings) {
    const auto nameOf = [](const std::wstring& entry) {
        // A name may begin with '=' (the per-drive folders): its own '=' comes after.
        std::wstring name = entry.substr(0, entry.find(L'=', 1));
        for (wchar_t& c : name) {
            c = static_cast<wchar_t>(std::towupper(c));
        }
        return name;
    };
    std::vector<std::wstring> replacing;
    for (const std::string& setting : settings) {
        // A later setting of a name wins over an earlier one.
        const std::wstring wide = WideArgument(setting);
        std::erase_if(replacing,
                      [&](const std::wstring& earlier) { return nameOf(earlier) == nameOf(wide); });
        replacing.push_back(wide);
    }
    std::wstring block;
    wchar_t* const strings = ::GetEnvironmentStringsW();
    for (const wchar_t* at = strings; at != nullptr && *at != L'\0'; at += wcslen(at) + 1) {
        const std::wstring entry(at);
        bool replaced = false;
        for (const std::wstring& setting : replacing) {
            replaced = replaced || nameOf(setting) == nameOf(entry);
        }
        if (!replaced) {
            block += entry;
            block.push_back(L'\0');
        }
    }
    ::FreeEnvironmentStringsW(strings);
    for (const std::wstring& setting : replacing) {
        block += setting;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

// A file the child writes into, or the null device when `path` is empty.
inline HANDLE InheritableOutput(const std::string& path) {
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    return ::CreateFileW(path.empty() ? L"NUL" : WideArgument(path).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &security,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts `arguments` (the program first) in `workingFolder` (empty: this
// process's) with `settings` in its environment and its output in the files
// named (empty: the null device). The process handle, or nullptr when it could
// not be started; the caller closes it.
inline HANDLE StartChild(const std::vector<std::string>& arguments,
                         const std::string& workingFolder = {},
                         const std::vector<std::string>& settings = {},
                         const std::string& outPath = {}, const std::string& errPath = {}) {
    std::string line;
    for (const std::string& argument : arguments) {
        line += (line.empty() ? "" : " ") + QuoteWindowsArgument(argument);
    }
    std::wstring commandLine = WideArgument(line);
    std::wstring environment = EnvironmentBlock(settings);
    const std::wstring folder = WideArgument(workingFolder);
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    const HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &security, OPEN_EXISTING, 0, nullptr);
    const HANDLE out = InheritableOutput(outPath);
    const HANDLE err = InheritableOutput(errPath);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION started{};
    const bool ok = ::CreateProcessW(
        WideArgument(arguments.at(0)).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
        CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, environment.data(),
        workingFolder.empty() ? nullptr : folder.c_str(), &startup, &started);
    for (const HANDLE handle : {input, out, err}) {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }
    if (!ok) {
        return nullptr;
    }
    ::CloseHandle(started.hThread);
    return started.hProcess;
}

// Waits up to `seconds` for the process; one still running then is ended and
// gives 124 (as `timeout` does), one that could not be started -1.
inline int WaitForChild(HANDLE process, int seconds) {
    if (process == nullptr) {
        return -1;
    }
    DWORD exitCode = 124;
    if (::WaitForSingleObject(process, static_cast<DWORD>(seconds) * 1000) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process, &exitCode);
    } else {
        ::TerminateProcess(process, 124);
        ::WaitForSingleObject(process, INFINITE);
    }
    ::CloseHandle(process);
    return static_cast<int>(exitCode);
}

} // namespace fernwick::test

#endif
