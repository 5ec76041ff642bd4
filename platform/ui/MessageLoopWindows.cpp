#include "platform/ui/MessageLoopWindows.h"

#include <algorithm>
#include <vector>

namespace fernwick::ui {
namespace {

// Dialogs are made and used on one thread (the program's user-interface thread).
std::vector<Dialog::Impl*>& LiveDialogs() {
    static std::vector<Dialog::Impl*> dialogs;
    return dialogs;
}

void HandleMessage(MSG& message) {
    if (Dialog::Impl* dialog = DialogOfWindow(message.hwnd)) {
        if (dialog->PreTranslate(message)) {
            return;
        }
        if (IsDialogMessageW(dialog->window, &message)) {
            return;
        }
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

} // namespace

void RememberDialog(Dialog::Impl* dialog) {
    LiveDialogs().push_back(dialog);
}

void ForgetDialog(Dialog::Impl* dialog) {
    auto& dialogs = LiveDialogs();
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), dialog), dialogs.end());
}

Dialog::Impl* DialogOfWindow(HWND window) {
    if (!window) {
        return nullptr;
    }
    HWND root = GetAncestor(window, GA_ROOT);
    for (Dialog::Impl* dialog : LiveDialogs()) {
        if (dialog->window == root) {
            return dialog;
        }
    }
    return nullptr;
}

void RunUntilEnded(Dialog::Impl* dialog) {
    MSG message;
    while (dialog->running) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // The thread is asked to end: the dialog ends, and whoever runs the
            // outer loop hears of it too.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got < 0) {
            break;
        }
        HandleMessage(message);
    }
}

void HandlePendingMessages() {
    // Bounded, so that something that keeps posting (an animation's timer) cannot
    // keep the caller here.
    MSG message;
    for (int handled = 0; handled < 100000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
         ++handled) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        HandleMessage(message);
    }
}

void PrintChildren(HWND window, HDC memory) {
    // The controls, bottom of the z-order first, each at its place: the system's
    // own printing of children is not relied on (not every system does it). Each
    // prints into a picture of its own size that starts as what lies under it (a
    // transparent text shows it), as a control expects its device origin at its
    // own corner.
    HWND top = GetWindow(window, GW_CHILD);
    for (HWND child = top ? GetWindow(top, GW_HWNDLAST) : nullptr; child;
         child = GetWindow(child, GW_HWNDPREV)) {
        if (!IsWindowVisible(child)) {
            continue;
        }
        RECT place{};
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        const int childWidth = place.right - place.left;
        const int childHeight = place.bottom - place.top;
        if (childWidth <= 0 || childHeight <= 0) {
            continue;
        }
        HDC own = CreateCompatibleDC(memory);
        HBITMAP ownBitmap = CreateCompatibleBitmap(memory, childWidth, childHeight);
        HGDIOBJ ownPrevious = SelectObject(own, ownBitmap);
        BitBlt(own, 0, 0, childWidth, childHeight, memory, place.left, place.top, SRCCOPY);
        SendMessageW(child, WM_PRINT, reinterpret_cast<WPARAM>(own), PRF_NONCLIENT | PRF_CLIENT);
        BitBlt(memory, place.left, place.top, childWidth, childHeight, own, 0, 0, SRCCOPY);
        SelectObject(own, ownPrevious);
        DeleteObject(ownBitmap);
        DeleteDC(own);
    }
}

Image DrawIntoImage(int width, int height, const std::function<void(HDC)>& draw) {
    Image image;
    if (width <= 0 || height <= 0) {
        return image;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        DeleteDC(memory);
        return image;
    }
    HGDIOBJ previous = SelectObject(memory, bitmap);
    draw(memory);
    GdiFlush();
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    const auto* bytes = static_cast<const std::uint8_t*>(bits);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = Rgb(bytes[4 * i + 2], bytes[4 * i + 1], bytes[4 * i]);
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return image;
}

Image GrabWindow(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return DrawIntoImage(client.right, client.bottom, [window](HDC memory) {
        SendMessageW(window, WM_PRINT, reinterpret_cast<WPARAM>(memory),
                     PRF_CLIENT | PRF_ERASEBKGND);
        PrintChildren(window, memory);
    });
}

} // namespace fernwick::ui
