// Interrupt cleanup on Windows: a console control handler (Ctrl+C, Ctrl+Break, the
// console window closed, logoff, shutdown) removes the registered files and then
// lets the default handling end the program, as the signals do on Linux.

#include "platform/os/InterruptCleanup.h"
#include "platform/os/WideText.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <windows.h>

namespace fernwick {

namespace {

constexpr int kSlots = 16;
constexpr size_t kPathRoom = 4096;

// The handler runs in a thread of its own and reads these without locks: a slot's
// path is written before the slot is marked used, and a used slot is not written.
wchar_t g_paths[kSlots][kPathRoom];
std::atomic<bool> g_used[kSlots];

BOOL WINAPI RemoveAndEnd(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        for (int slot = 0; slot < kSlots; ++slot) {
            if (g_used[slot].load()) {
                ::DeleteFileW(g_paths[slot]);
            }
        }
        break;
    default:
        break;
    }
    return FALSE; // the next handler (the default one) ends the program
}

void InstallHandler() {
    static std::once_flag once;
    std::call_once(once, [] { ::SetConsoleCtrlHandler(RemoveAndEnd, TRUE); });
}

std::mutex g_slotsMutex;

} // namespace

RemoveOnInterrupt::RemoveOnInterrupt(const std::string& path) {
    const WideString wide = WideFromUtf8(path);
    if (wide.size() >= kPathRoom) {
        return;
    }
    InstallHandler();
    std::lock_guard guard(g_slotsMutex);
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!g_used[slot].load()) {
            std::memcpy(g_paths[slot], wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
            g_used[slot].store(true);
            slot_ = slot;
            return;
        }
    }
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
    if (slot_ >= 0) {
        std::lock_guard guard(g_slotsMutex);
        g_used[slot_].store(false);
    }
}

} // namespace fernwick
