// The history file's system side on Linux: private folders made with mkdir,
// appends under flock, reads that never wait on a FIFO.

#include "history/HistoryFile.h"

#include "platform/os/Clock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace fernwick {

namespace {

std::string Reason(const std::string& what, const std::string& path, int error) {
    return "cannot " + what + " " + path + ": " + std::strerror(error);
}

constexpr int64_t kLockRetryMilliseconds = 20;

std::string HeldTooLong(const std::string& path) {
    return "cannot lock " + path + ": another program has held it for " +
           std::to_string(kHistoryLockMilliseconds / 1000) + " s";
}

} // namespace

bool MakePrivateFolders(const std::string& folder, std::string& problem) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            problem = Reason("create the folder", prefix, errno);
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

namespace {

// Appends `line` to the open history file whole or not at all. Under an
// exclusive lock, so that the size taken before the write is the one to cut back
// to when the write comes up short (a full disk): no fragment is left for the
// next line to be glued to. A file whose last line has no end (written by
// something else, or before a crash) gets one first.
bool AppendLine(int descriptor, const std::string& path, std::string& line, std::string& problem) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        problem = Reason("open", path, errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        problem = "cannot write " + path + ": not a regular file";
        return false;
    }
    const int64_t deadline = CurrentClock().NowMilliseconds() + kHistoryLockMilliseconds;
    while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            problem = Reason("lock", path, errno);
            return false;
        }
        if (CurrentClock().NowMilliseconds() >= deadline) {
            problem = HeldTooLong(path);
            return false;
        }
        CurrentClock().Sleep(kLockRetryMilliseconds);
    }
    if (::fstat(descriptor, &status) != 0) {
        problem = Reason("open", path, errno);
        return false;
    }
    const off_t size = status.st_size;
    char last = '\n';
    if (size > 0 && ::pread(descriptor, &last, 1, size - 1) != 1) {
        problem = Reason("read", path, errno);
        return false;
    }
    if (last != '\n') {
        line.insert(line.begin(), '\n');
    }
    ssize_t written;
    while ((written = ::write(descriptor, line.data(), line.size())) < 0 && errno == EINTR) {
    }
    const int writeError = errno;
    if (written != static_cast<ssize_t>(line.size())) {
        if (written > 0 && ::ftruncate(descriptor, size) != 0) {
            problem = Reason("cut back", path, errno) + " (after a short write)";
            return false;
        }
        problem = written < 0 ? Reason("write", path, writeError)
                              : "cannot write " + path + ": the disk took only part of the line";
        return false;
    }
    if (::fsync(descriptor) != 0) {
        problem = Reason("flush", path, errno);
        return false;
    }
    return true;
}

} // namespace

bool AppendWholeLine(const std::string& path, std::string line, std::string& problem) {
    // Non-blocking, so that a FIFO in its place cannot hold the update's end.
    const int descriptor = ::open(
        path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (descriptor < 0) {
        problem = Reason("open", path, errno);
        return false;
    }
    const bool appended = AppendLine(descriptor, path, line, problem);
    ::close(descriptor);
    return appended;
}

bool ReadHistoryChunks(const std::string& path, std::string& problem,
                       const std::function<void(std::string_view)>& take) {
    // Non-blocking and checked on the descriptor: what is read is what was checked.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        if (errno == ENOENT) {
            return true;
        }
        problem = Reason("read", path, errno);
        return false;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        problem = "cannot read " + path + ": not a regular file";
        ::close(descriptor);
        return false;
    }
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            problem = Reason("read", path, errno);
            ::close(descriptor);
            return false;
        }
        if (got == 0) {
            break;
        }
        take(std::string_view(buffer.data(), static_cast<size_t>(got)));
    }
    ::close(descriptor);
    return true;
}

} // namespace fernwick
