#include "tests/support/ScreenPicture.h"

#include <windows.h>

#include <vector>

namespace fernwick::test {
namespace {

BOOL CALLBACK NoteVisibleWindow(HWND window, LPARAM found) {
    if (IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

bool RunningUnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

ui::Image ScreenPictureOfThreadsWindow() {
    HWND window = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &NoteVisibleWindow, reinterpret_cast<LPARAM>(&window));
    ui::Image image;
    RECT client{};
    if (!window || !GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) {
        return image;
    }
    const int width = client.right;
    const int height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC shown = GetDC(window);
    HDC memory = CreateCompatibleDC(shown);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, shown, 0, 0, SRCCOPY);
    GdiFlush();
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    const auto* bytes = static_cast<const std::uint8_t*>(bits);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = ui::Rgb(bytes[4 * i + 2], bytes[4 * i + 1], bytes[4 * i]);
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, shown);
    return image;
}

} // namespace fernwick::test
