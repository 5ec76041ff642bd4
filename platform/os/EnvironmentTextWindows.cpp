// Environment variables on Windows, read and set in the process's own wide
// environment block. (The C runtime's wide copy is no help: in a program with a
// narrow main() it is made from the narrow copy, and so garbled the same way.)

#include "platform/os/EnvironmentText.h"

#include "platform/os/WindowsWideText.h"

#include <windows.h>

#include <vector>

namespace fernwick {

std::optional<std::string> EnvironmentValue(const char* name) {
    const std::wstring wideName = WindowsWide(name);
    std::vector<wchar_t> value(256);
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                       static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string(); // set, and empty
        }
        if (length < value.size()) {
            return Utf8FromWide(std::u16string(value.begin(), value.begin() + length));
        }
        value.resize(length); // the size asked for, with its terminating zero
    }
}

void SetEnvironmentValue(const char* name, const std::string& value) {
    ::SetEnvironmentVariableW(WindowsWide(name).c_str(), WindowsWide(value).c_str());
}

} // namespace fernwick
