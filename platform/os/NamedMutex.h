#pragma once

// A mutex known by name: every object with the same name, in this process and in
// any other process of the same user, excludes the others.
//
// Within the process the objects of one name share one std::mutex. Across
// processes they hold an exclusive flock() on a lock file in a folder that only
// this user can write to (the runtime folder, else a private folder of the
// user's in the temporary folder); the kernel drops that lock when its process
// ends, however it ends, so a crashed run never leaves the mutex locked for a
// later one. When the lock file cannot be used (no such folder, a file owned by
// someone else), the mutex still excludes within the process and IsSystemWide()
// says false.
//
// No wait is without a limit: a process that holds the mutex for longer than
// kWaitMilliseconds is stopped or hung (the mutex guards work of microseconds),
// so the waiter gives up on it: from then on the objects of this name in this
// process exclude only each other, and WaitProblem() says whose hold was given
// up on.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace fernwick {

class NamedMutex {
public:
    explicit NamedMutex(std::string_view name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // How long Lock waits for another process's hold, on the current clock.
    static constexpr int64_t kWaitMilliseconds = 2000;

    // Waits for the mutex: for another process's hold at most kWaitMilliseconds,
    // after which it is held within this process only (see above).
    void Lock();
    bool TryLock();
    void Unlock();

    bool IsSystemWide() const;
    // Empty, or, once a wait for another process was given up on, what was
    // waited for ("another program has held LOCKFILE for 2 s").
    std::string WaitProblem() const;

    // So that std::lock_guard can hold it.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

    // The lock file used for a name: in $XDG_RUNTIME_DIR when that is a folder of
    // this user's that no one else may write to, else in the folder fernwick-UID
    // of the temporary folder, made private to the user when missing and used only
    // when it is the user's and private (never through a link). Empty when there
    // is no such folder. (On Windows the kernel object's name.)
    static std::string LockFilePath(std::string_view name);

    struct Shared;

private:
    std::string name_;
    std::shared_ptr<Shared> shared_;
};

} // namespace fernwick
