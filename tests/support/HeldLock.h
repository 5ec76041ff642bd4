#pragma once

// Locks held as another program would hold them, for as long as the object
// lives: a file's exclusive lock (flock on Linux, on an open file of its own, so
// that it holds against this process too; LockFileEx on Windows), or a named
// mutex of the system (on Linux the same file lock on the mutex's lock file; on
// Windows the mutex itself, held by a thread of its own).

#include "platform/os/NamedMutex.h"
#include "platform/os/WideText.h"

#include <string>
#include <string_view>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace fernwick::test {

class HeldFileLock {
public:
    explicit HeldFileLock(const std::string& path) {
#ifdef _WIN32
        const WideString wide = WideFromUtf8(path);
        file_ = ::CreateFileW(std::wstring(wide.begin(), wide.end()).c_str(),
                              GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED whole{};
        held_ = file_ != INVALID_HANDLE_VALUE &&
                ::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                             MAXDWORD, MAXDWORD, &whole);
#else
        file_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        held_ = file_ >= 0 && ::flock(file_, LOCK_EX | LOCK_NB) == 0;
#endif
    }
    ~HeldFileLock() {
#ifdef _WIN32
        if (file_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file_);
        }
#else
        if (file_ >= 0) {
            ::close(file_);
        }
#endif
    }
    HeldFileLock(const HeldFileLock&) = delete;
    HeldFileLock& operator=(const HeldFileLock&) = delete;
    bool Held() const {
        return held_;
    }

private:
#ifdef _WIN32
    HANDLE file_ = INVALID_HANDLE_VALUE;
#else
    int file_ = -1;
#endif
    bool held_ = false;
};

#ifdef _WIN32
// A Windows mutex belongs to the thread that took it: a thread of its own takes
// it and gives it back when told.
class HeldNamedMutex {
public:
    explicit HeldNamedMutex(std::string_view name) {
        const WideString wide = WideFromUtf8("Local\\fernwick-" + std::string(name));
        const std::wstring mutexName(wide.begin(), wide.end());
        release_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const HANDLE taken = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        holder_ = std::thread([this, mutexName, taken] {
            const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutexName.c_str());
            held_ = mutex != nullptr && ::WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0;
            ::SetEvent(taken);
            ::WaitForSingleObject(release_, INFINITE);
            if (held_) {
                ::ReleaseMutex(mutex);
            }
            if (mutex != nullptr) {
                ::CloseHandle(mutex);
            }
        });
        ::WaitForSingleObject(taken, INFINITE);
        ::CloseHandle(taken);
    }
    ~HeldNamedMutex() {
        ::SetEvent(release_);
        holder_.join();
        ::CloseHandle(release_);
    }
    HeldNamedMutex(const HeldNamedMutex&) = delete;
    HeldNamedMutex& operator=(const HeldNamedMutex&) = delete;
    bool Held() const { return held_; }

private:
    HANDLE release_ = nullptr;
    std::thread holder_;
    bool held_ = false;
};
#else
class HeldNamedMutex {
public:
    explicit HeldNamedMutex(std::string_view name) : lock_(NamedMutex::LockFilePath(name)) {}
    bool Held() const { return lock_.Held(); }

private:
    HeldFileLock lock_;
};
#endif

} // namespace fernwick::test
