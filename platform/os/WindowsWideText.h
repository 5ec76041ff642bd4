#pragma once

// Text as the Windows API's wide functions take and give it: UTF-16 in wchar_t,
// which is 16 bits there. Included by the Windows sources only.

#include "platform/os/WideText.h"

#include <string>
#include <string_view>

namespace fernwick {

// UTF-8 to the API's wide text (bytes that are not UTF-8 as WideFromUtf8 takes them).
inline std::wstring WindowsWide(std::string_view text) {
    const WideString wide = WideFromUtf8(text);
    return std::wstring(wide.begin(), wide.end());
}

// The API's wide text to UTF-8.
inline std::string Utf8FromWindowsWide(std::wstring_view text) {
    return Utf8FromWide(std::u16string(text.begin(), text.end()));
}

} // namespace fernwick
