// The command line on Windows, read as the wide text the system keeps for the
// process.

#include "platform/os/ProgramArguments.h"

#include "platform/os/BinaryFile.h"
#include "platform/os/WideText.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

namespace fernwick {

namespace {

// Whether UTF-16 text holds a surrogate that is not half of a pair.
bool HasLoneSurrogate(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

} // namespace

ProgramArguments::ProgramArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        values_.assign(argv, argv + argc);
        problem_ = "cannot read the command line as Unicode text: " +
                   SystemReason(static_cast<int>(::GetLastError()));
        return;
    }
    for (int index = 0; index < count; ++index) {
        const std::u16string text(wide[index], wide[index] + std::wcslen(wide[index]));
        if (problem_.empty() && HasLoneSurrogate(text)) {
            problem_ = "argument " + std::to_string(index) +
                       " is no Unicode text (it holds a lone UTF-16 surrogate), so no file "
                       "can be named by it";
        }
        values_.push_back(Utf8FromWide(text));
    }
    ::LocalFree(wide);
}

} // namespace fernwick
