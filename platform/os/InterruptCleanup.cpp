/*
 * Each guard object claims a slot in one shared table, which the signal handler walks to unlink
 * files before re-raising.
 */
#include "platform/os/InterruptCleanup.h"
#include "platform/os/InterruptSlots.h"

#include <csignal>
#include <mutex>
#include <unistd.h>

namespace fernwick {

namespace {

InterruptSlots<char> g_slots;

void RemoveAndEnd(int signal) {
    g_slots.ForEachUsed([](const char* path) { ::unlink(path); });
    // With the default action restored, the raised signal, blocked until this handler returns,
    // then ends the process with the signal's own status.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void InstallHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction current {};
            // An ignored signal, such as SIGHUP under nohup, stays ignored.
            if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
                struct sigaction action {};
                action.sa_handler = RemoveAndEnd;
                sigemptyset(&action.sa_mask);
                ::sigaction(signal, &action, nullptr);
            }
        }
    });
}

} // namespace

RemoveOnInterrupt::RemoveOnInterrupt(const std::string& path) {
    InstallHandlers();
    slot_ = g_slots.Take(path.c_str(), path.size());
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
    g_slots.Release(slot_);
}

} // namespace fernwick
