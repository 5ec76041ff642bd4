/*
 * Enumerates the calling thread's windows to find a visible one, then copies its client pixels
 * into an image.
 */
#include "tests/support/ScreenPicture.h"

#include "platform/ui/MessageLoopWindows.h"

#include <windows.h>

#include <vector>

namespace fernwick::test {
namespace {

BOOL CALLBACK NoteVisibleWindow(HWND window, LPARAM found) {
    if (IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        // Ends the enumeration, so a later visible window cannot replace this one.
        return FALSE;
    }
    return TRUE;
}

} // namespace

bool RunningUnderWine() {
    // Wine's ntdll exports this function; Windows' own does not.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

ui::Image ScreenPictureOfThreadsWindow() {
    HWND window = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &NoteVisibleWindow, reinterpret_cast<LPARAM>(&window));
    RECT client{};
    if (!window || !GetClientRect(window, &client)) {
        return {};
    }
    // Client rectangles start at 0,0, so right and bottom are the width and height.
    return ui::DrawIntoImage(client.right, client.bottom, [window, &client](HDC memory) {
        HDC shown = GetDC(window);
        BitBlt(memory, 0, 0, client.right, client.bottom, shown, 0, 0, SRCCOPY);
        ReleaseDC(window, shown);
    });
}

} // namespace fernwick::test
