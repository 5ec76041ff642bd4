#include "platform/os/NamedMutex.h"
#include "platform/os/NamedMutexRegistry.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fernwick {

struct NamedMutex::Shared {
    std::mutex local;
    int lockFile = -1;
    std::string lockPath;
    std::mutex problemGuard; // guards waitProblem, which is read by holders too
    std::string waitProblem; // set when a wait was given up on
    ~Shared() {
        if (lockFile >= 0) {
            ::close(lockFile);
        }
    }
};

namespace {

// A folder of this user's that no one else may write to: the lock files in it
// cannot be made, replaced or taken by another user first.
bool IsPrivateFolder(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder for the lock files: the runtime folder, else fernwick-UID in the
// temporary folder, made for the user alone when missing; empty when neither
// is a private folder of this user's.
std::string LockFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime)) {
        return runtime;
    }
    const char* temporary = std::getenv("TMPDIR");
    struct stat status {};
    const std::string base = temporary != nullptr && temporary[0] == '/' &&
                                     ::stat(temporary, &status) == 0 && S_ISDIR(status.st_mode)
                                 ? temporary
                                 : "/tmp";
    const std::string folder = base + "/fernwick-" + std::to_string(::geteuid());
    ::mkdir(folder.c_str(), S_IRWXU);
    return IsPrivateFolder(folder) ? folder : std::string();
}

// Opens the lock file without following a link planted at its name, and only
// uses a regular file that belongs to this user.
int OpenLockFile(const std::string& path) {
    const int descriptor =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid()) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool Flock(int descriptor, int operation) {
    while (::flock(descriptor, operation) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string NamedMutex::LockFilePath(std::string_view name) {
    const std::string folder = LockFolder();
    return folder.empty() ? std::string() : folder + "/fernwick-" + SafeMutexStem(name) + ".lock";
}

NamedMutex::NamedMutex(std::string_view name) : name_(name) {
    shared_ = ShareNamedMutexState(name_, [name] {
        auto state = std::make_shared<Shared>();
        state->lockPath = LockFilePath(name);
        if (!state->lockPath.empty()) {
            state->lockFile = OpenLockFile(state->lockPath);
        }
        return state;
    });
}

NamedMutex::~NamedMutex() {
    ReleaseNamedMutexState(name_, shared_);
}

void NamedMutex::Lock() {
    shared_->local.lock();
    if (shared_->lockFile < 0) {
        return;
    }
    const SystemLockWait wait = WaitForSystemLock([this](bool& held) {
        if (Flock(shared_->lockFile, LOCK_EX | LOCK_NB)) {
            return true;
        }
        held = errno == EWOULDBLOCK;
        return false;
    });
    if (wait == SystemLockWait::Taken) {
        return;
    }
    // The file lock failed for good, or its holder does not let go: exclusion
    // within the process still holds.
    if (wait == SystemLockWait::HeldTooLong) {
        std::lock_guard guard(shared_->problemGuard);
        shared_->waitProblem = HeldTooLongProblem(shared_->lockPath);
    }
    ::close(shared_->lockFile);
    shared_->lockFile = -1;
}

bool NamedMutex::TryLock() {
    if (!shared_->local.try_lock()) {
        return false;
    }
    if (shared_->lockFile >= 0 && !Flock(shared_->lockFile, LOCK_EX | LOCK_NB)) {
        shared_->local.unlock();
        return false;
    }
    return true;
}

void NamedMutex::Unlock() {
    if (shared_->lockFile >= 0) {
        Flock(shared_->lockFile, LOCK_UN);
    }
    shared_->local.unlock();
}

bool NamedMutex::IsSystemWide() const {
    return shared_->lockFile >= 0;
}

std::string NamedMutex::WaitProblem() const {
    std::lock_guard guard(shared_->problemGuard);
    return shared_->waitProblem;
}

} // namespace fernwick
