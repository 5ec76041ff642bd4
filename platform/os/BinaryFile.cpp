/*
 * Opens regular files for reading and fills buffers from absolute offsets. A descriptor becomes a
 * BinaryFile only after its type is checked and blocking mode is restored; from then on the object
 * owns it and closes it on destruction. Failures come back as a null pointer or -1.
 */
#include "platform/os/BinaryFile.h"

#include "platform/os/FileOperations.h"
#include "platform/os/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fernwick {

namespace {

bool Refuse(std::string* problem, std::string reason) {
    if (problem != nullptr) {
        *problem = std::move(reason);
    }
    return false;
}

// Why a path that opened is no file to read, or empty for a regular file.
std::string NotAFile(const std::string& path, mode_t mode) {
    if (S_ISREG(mode)) {
        return {};
    }
    if (S_ISDIR(mode)) {
        return path + " is a folder, not a file";
    }
    if (S_ISFIFO(mode)) {
        return path + " is a named pipe, not a file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return path + " is a device, not a file";
    }
    if (S_ISSOCK(mode)) {
        return path + " is a socket, not a file";
    }
    return path + " is not a regular file";
}

} // namespace

std::string SystemReason(int error) {
    return std::strerror(error);
}

// Call this straight after the failure, since a later library call may overwrite errno.
int LastFileError() {
    return errno;
}

std::unique_ptr<BinaryFile> BinaryFile::OpenForReading(const std::string& path,
                                                       std::string* problem) {
    // Without blocking: opening a named pipe for reading would wait for a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        Refuse(problem, FileProblem("open", path, errno));
        return nullptr;
    }
    struct stat status {};
    std::string reason;
    // Examining the descriptor rather than the path ensures that the file checked is the one
    // opened, even if the path is replaced meanwhile.
    if (::fstat(descriptor, &status) != 0) {
        reason = FileProblem("read", path, errno);
    } else {
        reason = NotAFile(path, status.st_mode);
    }
    if (reason.empty()) {
        // Only the non-blocking flag is cleared; the other status flags are written back as read.
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            reason = FileProblem("read", path, errno);
        }
    }
    // The reason was built from errno before this close, which could change it.
    if (!reason.empty()) {
        ::close(descriptor);
        Refuse(problem, std::move(reason));
        return nullptr;
    }
    NotifyFileOperation("open", path);
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<BinaryFile>(new BinaryFile(descriptor));
}

BinaryFile::~BinaryFile() {
    ::close(descriptor_);
}

int64_t BinaryFile::Length() const {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) {
        return -1;
    }
    return status.st_size;
}

// If 100 bytes are wanted and the first read gives 60, the next asks for 40 at offset + 60; should
// that give 0, the result is 60. pread leaves the descriptor's file position alone.
int64_t ReadFullyAt(NativeFile descriptor, uint64_t offset, void* buffer, size_t length) {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        const ssize_t got =
            ::pread(descriptor, out + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // An error discards the count, though earlier rounds may already have filled part of
            // the buffer.
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

} // namespace fernwick
