/*
 * Hands the NamedMutex objects of one name the same state, through a map of weak pointers behind a
 * single registry mutex. The map owns nothing: the objects' shared pointers keep a state alive,
 * and the last release destroys it and erases its entry. Separately, a polling loop turns a lock
 * attempt that does not block into a wait with a limit.
 */
#include "platform/os/NamedMutexRegistry.h"

#include "platform/os/Clock.h"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace fernwick {

namespace {

std::mutex g_registryMutex;
std::map<std::string, std::weak_ptr<NamedMutex::Shared>>& Registry() {
    static std::map<std::string, std::weak_ptr<NamedMutex::Shared>> registry;
    return registry;
}

} // namespace

std::shared_ptr<NamedMutex::Shared>
ShareNamedMutexState(const std::string& name,
                     const std::function<std::shared_ptr<NamedMutex::Shared>()>& make) {
    std::lock_guard guard(g_registryMutex);
    auto& entry = Registry()[name];
    std::shared_ptr<NamedMutex::Shared> state = entry.lock();
    if (!state) {
        // Runs with the registry locked, so two threads asking for a new name at once cannot each
        // build a state. For the same reason `make` must not call back into the registry: its
        // mutex is not recursive.
        state = make();
        entry = state;
    }
    return state;
}

void ReleaseNamedMutexState(const std::string& name, std::shared_ptr<NamedMutex::Shared>& state) {
    std::lock_guard guard(g_registryMutex);
    // Reset before the lookup, or this object's own reference would keep expired() false and the
    // entry would stay.
    state.reset();
    const auto entry = Registry().find(name);
    if (entry != Registry().end() && entry->second.expired()) {
        Registry().erase(entry);
    }
}

std::string SafeMutexStem(std::string_view name) {
    std::string stem;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        stem.push_back(plain ? c : '_');
    }
    return stem;
}

SystemLockWait WaitForSystemLock(const std::function<bool(bool& held)>& attempt) {
    const auto graceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    const int64_t deadline = CurrentClock().NowMilliseconds() + NamedMutex::kWaitMilliseconds;
    for (;;) {
        bool held = false;
        if (attempt(held)) {
            return SystemLockWait::Taken;
        }
        if (!held) {
            return SystemLockWait::Failed;
        }
        if (std::chrono::steady_clock::now() < graceEnd) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // The deadline was set before the grace period, so on a real clock those 100 ms count
        // towards the limit: started at 5000, the wait ends at the first refused attempt at 7000
        // or later.
        if (CurrentClock().NowMilliseconds() >= deadline) {
            return SystemLockWait::HeldTooLong;
        }
        CurrentClock().Sleep(2);
    }
}

std::string HeldTooLongProblem(const std::string& lock) {
    return "another program has held " + lock + " for " +
           std::to_string(NamedMutex::kWaitMilliseconds / 1000) + " s";
}

} // namespace fernwick
