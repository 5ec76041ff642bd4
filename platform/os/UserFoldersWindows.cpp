// The user's folders on Windows, from the environment the system sets up for
// every user: read as wide text, so that any name comes through as UTF-8.

#include "platform/os/UserFolders.h"

#include "platform/os/PathText.h"
#include "platform/os/WideText.h"

#include <cstdlib>
#include <cwchar>

namespace fernwick {

namespace {

std::string AbsoluteSetting(const wchar_t* name) {
    const wchar_t* value = ::_wgetenv(name);
    if (value == nullptr) {
        return {};
    }
    const std::string text = Utf8FromWide(std::u16string(value, value + std::wcslen(value)));
    return IsAbsolutePath(text) ? text : std::string();
}

} // namespace

std::string HomeFolder() {
    return AbsoluteSetting(L"USERPROFILE");
}

std::string UserConfigFolder() {
    return AbsoluteSetting(L"APPDATA");
}

std::string UserStateFolder() {
    return AbsoluteSetting(L"LOCALAPPDATA");
}

} // namespace fernwick
