// Interrupt cleanup on Windows: a console control handler (Ctrl+C, Ctrl+Break, the
// console window closed, logoff, shutdown) removes the registered files and then
// lets the default handling end the program, as the signals do on Linux.

#include "platform/os/InterruptCleanup.h"
#include "platform/os/InterruptSlots.h"
#include "platform/os/WideText.h"

#include <mutex>
#include <windows.h>

namespace fernwick {

namespace {

InterruptSlots<wchar_t> g_slots;

BOOL WINAPI RemoveAndEnd(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        g_slots.ForEachUsed([](const wchar_t* path) { ::DeleteFileW(path); });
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

} // namespace

RemoveOnInterrupt::RemoveOnInterrupt(const std::string& path) {
    const WideString wide = WideFromUtf8(path);
    const std::wstring text(wide.begin(), wide.end());
    InstallHandler();
    slot_ = g_slots.Take(text.c_str(), text.size());
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
    g_slots.Release(slot_);
}

} // namespace fernwick
