#pragma once

// A mutex known by name: every object with the same name, in this process and in
// any other process of the same user, excludes the others.
//
// Within the process the objects of one name share one std::mutex. Across
// processes they hold an exclusive flock() on a per-user lock file; the kernel
// drops that lock when its process ends, however it ends, so a crashed run never
// leaves the mutex locked for a later one. When the lock file cannot be used (no
// writable runtime or temporary folder, a file owned by someone else), the mutex
// still excludes within the process and IsSystemWide() says false.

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

    // Waits without time limit.
    void Lock();
    bool TryLock();
    void Unlock();

    bool IsSystemWide() const;

    // So that std::lock_guard can hold it.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

    // The lock file used for a name: in $XDG_RUNTIME_DIR when that is an existing
    // folder, else in the temporary folder with the user id in the file name.
    static std::string LockFilePath(std::string_view name);

    struct Shared;

private:
    std::string name_;
    std::shared_ptr<Shared> shared_;
};

} // namespace fernwick
