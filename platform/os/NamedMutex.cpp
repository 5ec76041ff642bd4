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
    ~Shared() {
        if (lockFile >= 0) {
            ::close(lockFile);
        }
    }
};

namespace {

bool IsDirectory(const char* path) {
    struct stat status {};
    return path != nullptr && *path != '\0' && ::stat(path, &status) == 0 &&
           S_ISDIR(status.st_mode);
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
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (IsDirectory(runtime)) {
        return std::string(runtime) + "/fernwick-" + SafeMutexStem(name) + ".lock";
    }
    const char* temporary = std::getenv("TMPDIR");
    const std::string folder = IsDirectory(temporary) ? temporary : "/tmp";
    return folder + "/fernwick-" + std::to_string(::geteuid()) + "-" + SafeMutexStem(name) +
           ".lock";
}

NamedMutex::NamedMutex(std::string_view name) : name_(name) {
    shared_ = ShareNamedMutexState(name_, [name] {
        auto state = std::make_shared<Shared>();
        state->lockFile = OpenLockFile(LockFilePath(name));
        return state;
    });
}

NamedMutex::~NamedMutex() {
    ReleaseNamedMutexState(name_, shared_);
}

void NamedMutex::Lock() {
    shared_->local.lock();
    if (shared_->lockFile >= 0 && !Flock(shared_->lockFile, LOCK_EX)) {
        // The file lock failed for good: exclusion within the process still holds.
        ::close(shared_->lockFile);
        shared_->lockFile = -1;
    }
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

} // namespace fernwick
