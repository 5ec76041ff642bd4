// The processes of this desktop session on Windows, from a Toolhelp32 snapshot.

#include "platform/os/ProcessList.h"

#include "platform/os/Clock.h"
#include "platform/os/WideText.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cwchar>

namespace fernwick {

namespace {

std::string Utf8(const wchar_t* text, size_t length) {
    return Utf8FromWide(std::u16string(text, text + length));
}

// The full path of a process's executable; empty when it cannot be asked (a
// process of the system, or one that has gone).
std::string ExecutableOf(DWORD processId) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) {
        return {};
    }
    wchar_t path[MAX_PATH * 4];
    DWORD length = static_cast<DWORD>(sizeof path / sizeof path[0]);
    std::string executable;
    if (::QueryFullProcessImageNameW(process, 0, path, &length)) {
        executable = Utf8(path, length);
    }
    ::CloseHandle(process);
    return executable;
}

} // namespace

bool ListProcesses(const std::string& /*procRoot*/, ProcessOwner owner, int64_t deadline,
                   std::vector<ProcessInfo>& processes) {
    processes.clear();
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (CurrentClock().NowMilliseconds() > deadline) {
            break;
        }
        DWORD session = 0;
        if (!::ProcessIdToSessionId(entry.th32ProcessID, &session) || session != owner) {
            continue;
        }
        ProcessInfo info;
        info.executable = ExecutableOf(entry.th32ProcessID);
        info.firstArgument = Utf8(entry.szExeFile, std::wcslen(entry.szExeFile));
        processes.push_back(std::move(info));
    }
    ::CloseHandle(snapshot);
    return true;
}

ProcessOwner CurrentProcessOwner() {
    DWORD session = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
    return session;
}

} // namespace fernwick
