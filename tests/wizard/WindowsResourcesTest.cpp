// What the Windows build carries in its resources and what Windows makes of them:
// the manifest's common controls 6 and awareness of each screen's dpi, the icon
// group in the sizes the system asks for, every model picture in both drawings,
// the version; and the system's folder chooser, cancelled.

#include "platform/ui/FolderChooser.h"
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace fernwick::test {
namespace {

// Examines the running test program itself: the null module handle and file name stand for the
// executable, so its own linked resources are read. The tests share no state and need no order.
// Some ask Windows for the effect of a resource (a button's reply, the thread's dpi awareness,
// icons made from the group), one looks up pictures and version, and the last closes a system
// window from a second thread.
TEST(WindowsResourcesTest, TheManifestBringsCommonControlsSixAndPerMonitorDpi) {
    // Only version 6 of the common controls knows a button's ideal size.
    HWND button = CreateWindowExW(0, WC_BUTTONW, L"Next >", WS_POPUP | BS_PUSHBUTTON, 0, 0, 80, 24,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(button, nullptr);
    SIZE ideal{};
    // Buttons of older common controls do not know this message and answer 0, so a true reply
    // shows that the manifest took effect.
    EXPECT_TRUE(SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)))
        << "common controls 6 are loaded";
    EXPECT_GT(ideal.cx, 0);
    DestroyWindow(button);

    using ContextFunction = HANDLE(WINAPI*)();
    using AwarenessFunction = int(WINAPI*)(HANDLE);
    HMODULE user = GetModuleHandleW(L"user32.dll");
    // Looked up at run time, because a Windows lacking these functions would not start a program
    // that imports them; a null result skips the rest.
    const auto context = reinterpret_cast<ContextFunction>(
        reinterpret_cast<void*>(GetProcAddress(user, "GetThreadDpiAwarenessContext")));
    const auto awareness = reinterpret_cast<AwarenessFunction>(
        reinterpret_cast<void*>(GetProcAddress(user, "GetAwarenessFromDpiAwarenessContext")));
    if (!context || !awareness) {
        GTEST_SKIP() << "this system tells no dpi awareness";
    }
    EXPECT_EQ(awareness(context()), 2) << "aware of each screen's dpi";
}

TEST(WindowsResourcesTest, TheIconGroupHasTheSizesTheSystemAsksFor) {
    for (const int size : {16, 24, 32, 48, 64, 256}) {
        SCOPED_TRACE(size);
        HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                                   MAKEINTRESOURCEW(kApplicationIconGroupId),
                                                   IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        // hbmColor is null for a black-and-white icon, so the mask is measured then. Both bitmaps
        // are copies that GetIconInfo leaves to the caller to delete.
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size) << "an image of that size, not one scaled to it";
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

TEST(WindowsResourcesTest, EveryModelPictureIsThereInBothDrawingsAndTheVersionIsTold) {
    HMODULE module = GetModuleHandleW(nullptr);
    for (const int id : kModelBitmapIds) {
        SCOPED_TRACE(id);
        // Both drawings share one id and differ in resource type; this finds the entries without
        // decoding the pictures.
        EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG"), nullptr);
        EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG2X"), nullptr);
    }
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    DWORD ignored = 0;
    // The size is 0 when there is no version resource; the vector is then empty and the test stops
    // before reading.
    std::vector<BYTE> version(GetFileVersionInfoSizeW(self, &ignored));
    ASSERT_FALSE(version.empty());
    ASSERT_TRUE(GetFileVersionInfoW(self, 0, static_cast<DWORD>(version.size()), version.data()));
    wchar_t* product = nullptr;
    UINT length = 0;
    // product points into the version buffer, which must outlive the comparison.
    ASSERT_TRUE(VerQueryValueW(version.data(), L"\\StringFileInfo\\040904B0\\ProductName",
                               reinterpret_cast<void**>(&product), &length));
    EXPECT_EQ(std::wstring(product), L"Fernwick");
}

// The system's chooser is a window of its own: a person closing it cancels.
TEST(WindowsResourcesTest, ClosingTheFolderChooserCancelsTheChoice) {
    // The process id keeps test programs running side by side from closing each other's chooser.
    const std::wstring title =
        L"Choose the update package folder (test " + std::to_wstring(GetCurrentProcessId()) + L")";
    std::atomic<bool> closed{false};
    // ChooseFolder returns only once the chooser is gone, so another thread has to close it. That
    // thread looks for the title every 50 ms and gives up after 60 seconds, so join() ends even if
    // no chooser appears.
    std::thread person([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!closed && std::chrono::steady_clock::now() < until) {
            if (HWND chooser = FindWindowW(nullptr, title.c_str())) {
                PostMessageW(chooser, WM_CLOSE, 0, 0);
                closed = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto chosen =
        ui::CurrentFolderChooser().ChooseFolder(std::u16string(title.begin(), title.end()), "C:\\");
    person.join();
    EXPECT_TRUE(closed) << "the chooser was shown";
    EXPECT_FALSE(chosen.has_value());
}

} // namespace
} // namespace fernwick::test
