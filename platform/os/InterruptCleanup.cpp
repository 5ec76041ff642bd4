#include "platform/os/InterruptCleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace fernwick {

namespace {

constexpr int kSlots = 16;
constexpr size_t kPathRoom = 4096;

// The handler reads these without locks: a slot's path is written before the slot
// is marked used, and a used slot is not written.
char g_paths[kSlots][kPathRoom];
std::atomic<bool> g_used[kSlots];

void RemoveAndEnd(int signal) {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (g_used[slot].load()) {
            ::unlink(g_paths[slot]);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void InstallHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
                struct sigaction action {};
                action.sa_handler = RemoveAndEnd;
                sigemptyset(&action.sa_mask);
                ::sigaction(signal, &action, nullptr);
            }
        }
    });
}

std::mutex g_slotsMutex;

} // namespace

RemoveOnInterrupt::RemoveOnInterrupt(const std::string& path) {
    if (path.size() >= kPathRoom) {
        return;
    }
    InstallHandlers();
    std::lock_guard guard(g_slotsMutex);
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!g_used[slot].load()) {
            std::memcpy(g_paths[slot], path.c_str(), path.size() + 1);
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
