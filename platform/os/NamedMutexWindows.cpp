// The named mutex on Windows: a kernel mutex named "Local\fernwick-<name>" (the
// session's namespace, so one user's programs exclude each other). A process that
// ends while holding it leaves it abandoned; the next waiter gets it all the same
// (WAIT_ABANDONED), so a crashed run never leaves it locked. Within the process the
// objects of one name share one std::mutex, as on Linux, because a Windows mutex
// may be taken again by the thread that holds it.

#include "platform/os/Clock.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/NamedMutexRegistry.h"

#include <mutex>
#include <string>
#include <windows.h>

namespace fernwick {

struct NamedMutex::Shared {
    std::mutex local;
    HANDLE systemMutex = nullptr;
    std::mutex problemGuard; // guards waitProblem, which is read by holders too
    std::string waitProblem; // set when a wait was given up on
    ~Shared() {
        if (systemMutex != nullptr) {
            ::CloseHandle(systemMutex);
        }
    }
};

namespace {

// Taken, or taken over from a process that ended while holding it.
bool Taken(DWORD result) {
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

} // namespace

// The kernel object's name (there is no lock file on Windows).
std::string NamedMutex::LockFilePath(std::string_view name) {
    return "Local\\fernwick-" + SafeMutexStem(name);
}

NamedMutex::NamedMutex(std::string_view name) : name_(name) {
    shared_ = ShareNamedMutexState(name_, [name] {
        auto state = std::make_shared<Shared>();
        const std::string objectName = LockFilePath(name);
        const std::wstring wide(objectName.begin(), objectName.end()); // plain ASCII
        state->systemMutex = ::CreateMutexW(nullptr, FALSE, wide.c_str());
        return state;
    });
}

NamedMutex::~NamedMutex() {
    ReleaseNamedMutexState(name_, shared_);
}

void NamedMutex::Lock() {
    shared_->local.lock();
    if (shared_->systemMutex == nullptr) {
        return;
    }
    // Looked at without waiting, again and again until the limit, so that the
    // limit runs on the current clock.
    const SystemLockWait wait = WaitForSystemLock([this](bool& held) {
        const DWORD result = ::WaitForSingleObject(shared_->systemMutex, 0);
        held = result == WAIT_TIMEOUT;
        return Taken(result);
    });
    if (wait == SystemLockWait::Taken) {
        return;
    }
    // The system mutex failed for good, or its holder does not let go: exclusion
    // within the process still holds.
    if (wait == SystemLockWait::HeldTooLong) {
        std::lock_guard guard(shared_->problemGuard);
        shared_->waitProblem = HeldTooLongProblem("the mutex " + LockFilePath(name_));
    }
    ::CloseHandle(shared_->systemMutex);
    shared_->systemMutex = nullptr;
}

bool NamedMutex::TryLock() {
    if (!shared_->local.try_lock()) {
        return false;
    }
    if (shared_->systemMutex != nullptr && !Taken(::WaitForSingleObject(shared_->systemMutex, 0))) {
        shared_->local.unlock();
        return false;
    }
    return true;
}

void NamedMutex::Unlock() {
    if (shared_->systemMutex != nullptr) {
        ::ReleaseMutex(shared_->systemMutex);
    }
    shared_->local.unlock();
}

bool NamedMutex::IsSystemWide() const {
    return shared_->systemMutex != nullptr;
}

std::string NamedMutex::WaitProblem() const {
    std::lock_guard guard(shared_->problemGuard);
    return shared_->waitProblem;
}

} // namespace fernwick
