#include "tests/support/DpiChange.h"

#include <windows.h>

#include <vector>

namespace fernwick::test {
namespace {

BOOL CALLBACK NoteWindow(HWND window, LPARAM windows) {
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
    return TRUE;
}

} // namespace

bool SendDpiChange(unsigned dpi) {
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), &NoteWindow, reinterpret_cast<LPARAM>(&windows));
    for (HWND window : windows) {
        // The suggested place: where the window is, the size as the system would
        // scale it.
        RECT place{};
        GetWindowRect(window, &place);
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&place));
    }
    return !windows.empty();
}

} // namespace fernwick::test
